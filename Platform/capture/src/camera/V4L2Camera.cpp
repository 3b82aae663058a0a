// Cameras under /dev/video* through libv4l2, which converts whatever the camera sends
// (YUYV, MJPEG, ...) to planar 4:2:0; frames are repacked into bi-planar full-range buffers.
#include <fcntl.h>
#include <libv4l2.h>
#include <linux/videodev2.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>

#include "Devices.h"
#include "kit/Log.h"

namespace kit::capture_detail {

namespace {

// Retries the libv4l2 ioctl while a signal interrupts it (EINTR), so a stray signal is not
// reported as a failure; any other error returns -1 with errno kept.
int xioctl(int fd, unsigned long request, void* arg) {
  int r;
  do r = v4l2_ioctl(fd, request, arg);
  while (r == -1 && errno == EINTR);
  return r;
}

class V4L2Camera : public CaptureDevice {
 public:
  V4L2Camera(std::string path, std::string name)
      : CaptureDevice("v4l2:" + path, std::move(name)), path_(std::move(path)) {}
  ~V4L2Camera() override { stopStreaming(); }

  // While this preset is streaming, answers the size the driver actually granted, trimmed to even,
  // which may differ from the preset's nominal size; otherwise the nominal size.
  GPUSize frameSize(CaptureSessionPreset preset) const override {
    std::lock_guard<std::mutex> g(mu_);
    if (streaming_ && preset == preset_ && !actual_.empty()) return actual_;
    return presetFrameSize(preset);
  }
  GPUSize stillSize(CaptureSessionPreset preset) const override { return frameSize(preset); }
  double frameRate() const override { return rate_; }

  // Any earlier stream is stopped first, so each stream has its own device handle and thread. The
  // driver may adjust the requested width and height, and the stream is refused unless the format
  // stays I420 and at least 2x2.
  bool startStreaming(CaptureSessionPreset preset, FrameHandler handler) override {
    stopStreaming();
    const int fd = v4l2_open(path_.c_str(), O_RDWR | O_NONBLOCK);
    if (fd < 0) {
      KLOG_ERROR("Camera: cannot open %s: %s", path_.c_str(), std::strerror(errno));
      return false;
    }
    const GPUSize want = presetFrameSize(preset);
    v4l2_format fmt{};
    fmt.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    fmt.fmt.pix.width = unsigned(want.width);
    fmt.fmt.pix.height = unsigned(want.height);
    fmt.fmt.pix.pixelformat = V4L2_PIX_FMT_YUV420;
    fmt.fmt.pix.field = V4L2_FIELD_ANY;
    if (xioctl(fd, VIDIOC_S_FMT, &fmt) < 0 || fmt.fmt.pix.pixelformat != V4L2_PIX_FMT_YUV420 || fmt.fmt.pix.width < 2 ||
        fmt.fmt.pix.height < 2) {
      KLOG_ERROR("Camera: %s gives no 4:2:0 frames", path_.c_str());
      v4l2_close(fd);
      return false;
    }
    v4l2_streamparm parm{};
    parm.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    // timeperframe is seconds per frame, so 1/25 gives 25 fps; a zero numerator or a failed query
    // keeps the previous rate, which starts at 30.
    if (xioctl(fd, VIDIOC_G_PARM, &parm) == 0 && parm.parm.capture.timeperframe.numerator > 0) {
      rate_ = double(parm.parm.capture.timeperframe.denominator) / parm.parm.capture.timeperframe.numerator;
    }
    std::lock_guard<std::mutex> g(mu_);
    fd_ = fd;
    preset_ = preset;
    // Odd dimensions are trimmed to even so every chroma sample covers a whole 2x2 block, e.g.
    // 641x481 gives 640x480; srcSize_ keeps the untrimmed height, which locates the U and V planes
    // in the raw frame.
    actual_ = {int(fmt.fmt.pix.width) & ~1, int(fmt.fmt.pix.height) & ~1};
    lineBytes_ = fmt.fmt.pix.bytesperline ? fmt.fmt.pix.bytesperline : fmt.fmt.pix.width;
    // A zero bytesperline means rows packed at the width; a zero sizeimage means width*height*3/2,
    // e.g. 640x480 gives 460800.
    imageBytes_ = fmt.fmt.pix.sizeimage ? fmt.fmt.pix.sizeimage : fmt.fmt.pix.width * fmt.fmt.pix.height * 3 / 2;
    srcSize_ = {int(fmt.fmt.pix.width), int(fmt.fmt.pix.height)};
    // Each stream gets a fresh stop flag shared only with its own thread, so starting a new stream
    // does not touch the flag an older thread is still watching.
    auto stop = std::make_shared<std::atomic<bool>>(false);
    stop_ = stop;
    streaming_ = true;
    // The thread holds a strong reference, keeping the camera alive until run() returns;
    // shared_from_this requires the camera to be owned by a shared_ptr.
    auto self = std::static_pointer_cast<V4L2Camera>(shared_from_this());
    thread_ = std::thread([self, stop, handler = std::move(handler)] { self->run(handler, *stop); });
    return true;
  }

  // The flag is set and the thread taken under mu_, but joined outside it, because run() locks mu_
  // to publish frames and when closing. Called from the capture thread itself, for example from
  // the handler, joining would wait on itself, so the thread is detached and ends at its next stop
  // check.
  void stopStreaming() override {
    std::thread t;
    {
      std::lock_guard<std::mutex> g(mu_);
      if (stop_) *stop_ = true;
      t = std::move(thread_);
    }
    if (t.joinable()) {
      if (t.get_id() == std::this_thread::get_id())
        t.detach();
      else
        t.join();
    }
    std::lock_guard<std::mutex> g(mu_);
    streaming_ = false;  // the stream's thread closes the device as it ends
  }

  bool isStreaming() const override {
    std::lock_guard<std::mutex> g(mu_);
    return streaming_;
  }

  // Answers a copy of the latest frame, or nullptr before the first one; each row copies width
  // bytes in both planes, which for the CbCr plane is width/2 interleaved pairs.
  PixelBufferPtr captureStill(CaptureSessionPreset) override {
    std::lock_guard<std::mutex> g(mu_);
    if (!last_) return nullptr;
    // A copy, so the next frame cannot change it.
    auto copy = PixelBuffer::create(last_->width(), last_->height());
    PixelBufferLock a(last_, PixelBuffer::ReadOnly), b(copy, PixelBuffer::ReadWrite);
    if (!a || !b) return nullptr;
    for (std::size_t p = 0; p < 2; ++p)
      for (int y = 0; y < last_->heightOfPlane(p); ++y)
        std::memcpy(copy->baseAddressOfPlane(p) + y * copy->bytesPerRowOfPlane(p),
                    last_->baseAddressOfPlane(p) + y * last_->bytesPerRowOfPlane(p), std::size_t(last_->width()));
    copy->setPresentationTime(last_->presentationTime());
    return copy;
  }

 protected:
  // Counts as connected while the device node exists.
  bool isConnected() const override { return ::access(path_.c_str(), F_OK) == 0; }

 private:
  // Polls in 100 ms slices so the stop flag is seen at least that often, reads one whole frame,
  // repacks it into a pooled buffer, publishes it as last_ and calls the handler on this thread.
  void run(const FrameHandler& handler, const std::atomic<bool>& stop) {
    becomeCaptureThread("kit.camera");
    int fd;
    {
      std::lock_guard<std::mutex> g(mu_);
      fd = fd_;
    }
    // This stream's device handle is closed as the thread ends (a newer stream has its own).
    struct Closer {
      V4L2Camera* cam;
      int fd;
      ~Closer() {
        v4l2_close(fd);
        std::lock_guard<std::mutex> g(cam->mu_);
        if (cam->fd_ == fd) cam->fd_ = -1;
      }
    } closer{this, fd};
    std::vector<std::uint8_t> raw(imageBytes_);
    std::vector<PixelBufferPtr> pool;
    const auto t0 = std::chrono::steady_clock::now();
    for (;;) {
      if (stop) return;
      pollfd p{fd, POLLIN, 0};
      const int r = ::poll(&p, 1, 100);
      if (r == 0 || (r < 0 && errno == EINTR)) continue;
      const ssize_t n = v4l2_read(fd, raw.data(), raw.size());
      if (n < 0) {
        if (errno == EAGAIN || errno == EINTR) continue;
        KLOG_ERROR("Camera: reading %s failed: %s", path_.c_str(), std::strerror(errno));
        // A read error other than EAGAIN or EINTR ends the stream; it is reported as a
        // disconnection only when no stop was requested.
        if (!stop) notifyDisconnected();
        return;
      }
      // A pooled buffer is reused only when the pool holds its sole reference, so the handler,
      // last_ or a caller still holding a frame is never overwritten. At most 4 are pooled; beyond
      // that a new buffer is made for each frame.
      PixelBufferPtr frame;
      for (auto& b : pool)
        if (b.use_count() == 1) frame = b;
      if (!frame) {
        frame = PixelBuffer::create(actual_.width, actual_.height);
        if (!frame) continue;
        if (pool.size() < 4) pool.push_back(frame);
      }
      if (!repack(raw.data(), std::size_t(n), *frame)) continue;
      // Presentation time is in seconds since this stream started, on the steady clock.
      frame->setPresentationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
      {
        std::lock_guard<std::mutex> g(mu_);
        last_ = frame;
      }
      handler(frame);
    }
  }

  // Planar Y, U, V (I420) -> bi-planar Y + CbCr.
  bool repack(const std::uint8_t* src, std::size_t n, PixelBuffer& out) {
    // The raw frame is a Y plane of lineBytes_ per row, then U and V planes with half that stride
    // and (height+1)/2 rows; at 640x480 with stride 640 that is 307200 + 76800 + 76800 = 460800
    // bytes. A shorter read returns false and the frame is skipped.
    const int w = out.width(), h = out.height();
    const std::size_t ls = lineBytes_, cs = ls / 2;
    const std::size_t ySize = ls * std::size_t(srcSize_.height);
    const std::size_t cSize = cs * std::size_t((srcSize_.height + 1) / 2);
    if (n < ySize + 2 * cSize) return false;
    // The lock wants a shared_ptr, but out is only borrowed, so the no-op deleter keeps the lock
    // from deleting it.
    PixelBufferLock lock(std::shared_ptr<PixelBuffer>(&out, [](PixelBuffer*) {}), PixelBuffer::ReadWrite);
    if (!lock) return false;
    std::uint8_t* yp = out.baseAddressOfPlane(0);
    std::uint8_t* cp = out.baseAddressOfPlane(1);
    for (int y = 0; y < h; ++y) std::memcpy(yp + y * out.bytesPerRowOfPlane(0), src + y * ls, std::size_t(w));
    const std::uint8_t* u = src + ySize;
    const std::uint8_t* v = u + cSize;
    // Interleaves U and V into CbCr pairs, w/2 pairs on each of h/2 rows.
    for (int y = 0; y < h / 2; ++y) {
      std::uint8_t* d = cp + y * out.bytesPerRowOfPlane(1);
      for (int x = 0; x < w / 2; ++x) {
        d[2 * x] = u[y * cs + x];
        d[2 * x + 1] = v[y * cs + x];
      }
    }
    return true;
  }

  std::string path_;
  mutable std::mutex mu_;
  std::thread thread_;
  int fd_ = -1;
  std::shared_ptr<std::atomic<bool>> stop_;  // the running stream's own stop flag
  bool streaming_ = false;
  CaptureSessionPreset preset_ = CaptureSessionPreset::Photo;
  GPUSize actual_, srcSize_;
  std::size_t lineBytes_ = 0, imageBytes_ = 0;
  double rate_ = 30;
  PixelBufferPtr last_;
};

}  // namespace

// Lists /dev entries named "video*" in string order (video10 sorts before video2) and keeps the
// nodes that open and report video capture. When the driver sets V4L2_CAP_DEVICE_CAPS, device_caps
// describes this node, while capabilities covers the whole device. The camera's name comes from
// the card field.
std::vector<CaptureDevicePtr> discoverV4L2Devices() {
  std::vector<CaptureDevicePtr> found;
  std::error_code ec;
  std::vector<std::string> paths;
  // With the error_code overload, an unreadable /dev leaves the loop empty instead of throwing.
  for (auto& e : std::filesystem::directory_iterator("/dev", ec)) {
    const std::string name = e.path().filename().string();
    if (name.rfind("video", 0) == 0) paths.push_back(e.path().string());
  }
  std::sort(paths.begin(), paths.end());
  for (const auto& path : paths) {
    const int fd = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    v4l2_capability cap{};
    if (::ioctl(fd, VIDIOC_QUERYCAP, &cap) == 0) {
      const unsigned caps = (cap.capabilities & V4L2_CAP_DEVICE_CAPS) ? cap.device_caps : cap.capabilities;
      if (caps & V4L2_CAP_VIDEO_CAPTURE) {
        found.push_back(std::make_shared<V4L2Camera>(path, std::string(reinterpret_cast<const char*>(cap.card))));
      }
    }
    ::close(fd);
  }
  return found;
}

}  // namespace kit::capture_detail
