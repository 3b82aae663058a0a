// The landmark model file. Raw input goes to the parser as it is; inputs that start with '~'
// are edits of the shipped model instead (offset and byte pairs, the checksum then made right
// or left wrong), so the fuzzer reaches the table checks behind the header and the checksum.
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "FuzzSupport.h"
#include "faceengine/asm_model.h"

namespace {

const std::vector<std::uint8_t>& shippedModel() {
  static const std::vector<std::uint8_t> bytes = [] {
    std::ifstream in(ZORVI_FUZZ_MODEL, std::ios::binary);
    return std::vector<std::uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }();
  return bytes;
}

std::uint64_t fnv1a(const std::uint8_t* p, std::size_t n) {
  std::uint64_t h = 1469598103934665603ull;
  for (std::size_t i = 0; i < n; ++i) {
    h ^= p[i];
    h *= 1099511628211ull;
  }
  return h;
}

void check(const std::uint8_t* data, std::size_t size) {
  faceengine::AsmModelData model;
  const int status = faceengine::asm_model_parse(data, size, model);
  (void)faceengine::asm_model_status_text(status);
  if (status != faceengine::ASM_MODEL_OK) return;
  // What was accepted has the sizes the fit indexes by, and writes back to the same bytes.
  if (!model.sizes_ok()) __builtin_trap();
  const std::vector<std::uint8_t> again = faceengine::asm_model_serialize(model);
  if (again.size() != size || std::memcmp(again.data(), data, size) != 0) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  zr_fuzz::quietLog();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto& shipped = shippedModel();
  if (size == 0 || data[0] != '~' || shipped.size() < 16) {
    check(data, size);
    return 0;
  }
  // "~", a flag byte (bit 0: fix the checksum; bits 1-2: cut 0/8/16/24 bytes off the end),
  // then 4-byte little-endian offsets each followed by the byte to put there.
  std::vector<std::uint8_t> model = shipped;
  const std::uint8_t flags = size > 1 ? data[1] : 0;
  for (std::size_t i = 2; i + 5 <= size; i += 5) {
    std::uint32_t off;
    std::memcpy(&off, data + i, 4);
    model[off % (model.size() - 8)] = data[i + 4];
  }
  if (flags & 1) {
    const std::uint64_t h = fnv1a(model.data(), model.size() - 8);
    for (int k = 0; k < 8; ++k) model[model.size() - 8 + k] = static_cast<std::uint8_t>(h >> (8 * k));
  }
  model.resize(model.size() - 8 * ((flags >> 1) & 3));
  check(model.data(), model.size());
  return 0;
}
