// Closure helpers over lists (std::vector), and creation plus configuration in one expression.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

namespace kit {

// Calls f(element) for every element, in order.
template <class T, class F>
void each(const std::vector<T>& list, F&& f) {
  for (const auto& x : list) f(x);
}

// Calls f(element, index) for every element, in order.
template <class T, class F>
void eachWithIndex(const std::vector<T>& list, F&& f) {
  for (std::size_t i = 0; i < list.size(); ++i) f(list[i], i);
}

// A list of f's answers, always as long as `list`. Where f can answer nothing it returns a
// std::optional (or a pointer); that empty value keeps its place, so filter() can drop it.
template <class T, class F>
auto map(const std::vector<T>& list, F&& f) {
  using R = std::decay_t<std::invoke_result_t<F&, const T&>>;
  std::vector<R> out;
  out.reserve(list.size());
  for (const auto& x : list) out.push_back(f(x));
  return out;
}

// The elements for which f answers true, in order.
template <class T, class F>
std::vector<T> filter(const std::vector<T>& list, F&& f) {
  std::vector<T> out;
  for (const auto& x : list)
    if (f(x)) out.push_back(x);
  return out;
}

// The elements for which f answers false, in order.
template <class T, class F>
std::vector<T> reject(const std::vector<T>& list, F&& f) {
  std::vector<T> out;
  for (const auto& x : list)
    if (!f(x)) out.push_back(x);
  return out;
}

// The first element for which f answers true (f is not called for those behind it).
template <class T, class F>
std::optional<T> detect(const std::vector<T>& list, F&& f) {
  for (const auto& x : list)
    if (f(x)) return x;
  return std::nullopt;
}

// Fold. While the accumulator is empty the next element becomes it without calling f; f may
// answer an empty std::optional, which seeds the accumulator from the following element.
// An empty list answers `initial`.
template <class T, class F>
std::optional<T> reduce(const std::vector<T>& list, std::optional<T> initial, F&& f) {
  std::optional<T> acc = std::move(initial);
  for (const auto& x : list) {
    if (!acc) {
      acc = x;
      continue;
    }
    acc = std::optional<T>(f(*acc, x));
  }
  return acc;
}

// reduce() starting from the first element.
template <class T, class F>
std::optional<T> reduce(const std::vector<T>& list, F&& f) {
  return reduce(list, std::optional<T>(), std::forward<F>(f));
}

// Makes a T with its plain constructor, configures it with f, and answers it.
template <class T, class F>
std::shared_ptr<T> createWithBlock(F&& f) {
  auto obj = std::make_shared<T>();
  f(*obj);
  return obj;
}

}  // namespace kit
