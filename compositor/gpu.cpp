#include "compositor/gpu.hpp"

#include <dlfcn.h>
#include <link.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#define EGL_NO_X11
#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GLES3/gl3.h>

namespace morvane::compositor {

std::uint32_t GpuLimits::max_canvas_width() const { return std::min(max_texture_size, max_viewport_width); }
std::uint32_t GpuLimits::max_canvas_height() const { return std::min(max_texture_size, max_viewport_height); }

struct GpuContext::State {
  EGLDisplay display = EGL_NO_DISPLAY;  // the API instance
  EGLDeviceEXT adapter = EGL_NO_DEVICE_EXT;  // the chosen device; none on the surfaceless platform
  EGLContext context = EGL_NO_CONTEXT;  // the logical device and its queue
  std::string platform;
  std::string renderer;
  GpuLimits limits;

  State() = default;
  State(const State&) = delete;
  State& operator=(const State&) = delete;
  ~State() {
    if (context == EGL_NO_CONTEXT) return;
    if (eglGetCurrentContext() == context) eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    eglDestroyContext(display, context);
    // The display is not terminated: EGL hands the same display to every
    // context of the process, and terminating it would pull the others' down.
  }
};

namespace {

std::string egl_error_text(std::string_view call) {
  const EGLint code = eglGetError();
  std::string_view name = "unknown EGL error";
  switch (code) {
    case EGL_SUCCESS: name = "EGL_SUCCESS"; break;
    case EGL_NOT_INITIALIZED: name = "EGL_NOT_INITIALIZED"; break;
    case EGL_BAD_ACCESS: name = "EGL_BAD_ACCESS"; break;
    case EGL_BAD_ALLOC: name = "EGL_BAD_ALLOC"; break;
    case EGL_BAD_ATTRIBUTE: name = "EGL_BAD_ATTRIBUTE"; break;
    case EGL_BAD_CONFIG: name = "EGL_BAD_CONFIG"; break;
    case EGL_BAD_CONTEXT: name = "EGL_BAD_CONTEXT"; break;
    case EGL_BAD_DISPLAY: name = "EGL_BAD_DISPLAY"; break;
    case EGL_BAD_MATCH: name = "EGL_BAD_MATCH"; break;
    case EGL_BAD_PARAMETER: name = "EGL_BAD_PARAMETER"; break;
    case EGL_CONTEXT_LOST: name = "EGL_CONTEXT_LOST"; break;
    default: break;
  }
  return fmt::format("{} failed with {} (0x{:04x})", call, name, code);
}

bool has_extension(const char* list, std::string_view name) {
  if (list == nullptr) return false;
  std::string_view rest(list);
  while (!rest.empty()) {
    const auto space = rest.find(' ');
    if (rest.substr(0, space) == name) return true;
    if (space == std::string_view::npos) break;
    rest.remove_prefix(space + 1);
  }
  return false;
}

template <class F>
F egl_proc(const char* name) {
  return reinterpret_cast<F>(eglGetProcAddress(name));
}

// Every display initialised so far, for `terminate_gpu_displays`.
std::mutex displays_mutex;
std::vector<EGLDisplay> initialised_displays;

void remember_display(EGLDisplay display) {
  const std::lock_guard lock(displays_mutex);
  if (std::find(initialised_displays.begin(), initialised_displays.end(), display) == initialised_displays.end())
    initialised_displays.push_back(display);
}

struct Opened {
  EGLDisplay display = EGL_NO_DISPLAY;
  EGLDeviceEXT adapter = EGL_NO_DEVICE_EXT;
  EGLContext context = EGL_NO_CONTEXT;
};

// Initialises `display` and creates a GLES 3 context on it, made current on
// the calling thread.
CompositorResult<Opened> open_on(EGLDisplay display, EGLDeviceEXT adapter) {
  if (display == EGL_NO_DISPLAY) return std::unexpected(CompositorError::NoAdapter{egl_error_text("eglGetPlatformDisplay")});
  EGLint major = 0;
  EGLint minor = 0;
  if (eglInitialize(display, &major, &minor) != EGL_TRUE)
    return std::unexpected(CompositorError::NoAdapter{egl_error_text("eglInitialize")});
  remember_display(display);
  if (eglBindAPI(EGL_OPENGL_ES_API) != EGL_TRUE)
    return std::unexpected(CompositorError::RequestDevice{egl_error_text("eglBindAPI")});
  const char* extensions = eglQueryString(display, EGL_EXTENSIONS);
  if (!has_extension(extensions, "EGL_KHR_surfaceless_context"))
    return std::unexpected(CompositorError::RequestDevice{"the display lacks EGL_KHR_surfaceless_context"});

  EGLConfig config = EGL_NO_CONFIG_KHR;
  if (!has_extension(extensions, "EGL_KHR_no_config_context")) {
    const std::array<EGLint, 3> wanted{EGL_RENDERABLE_TYPE, EGL_OPENGL_ES3_BIT, EGL_NONE};
    EGLint count = 0;
    if (eglChooseConfig(display, wanted.data(), &config, 1, &count) != EGL_TRUE || count < 1)
      return std::unexpected(CompositorError::RequestDevice{"no EGL config renders OpenGL ES 3"});
  }
  const std::array<EGLint, 5> attributes{EGL_CONTEXT_MAJOR_VERSION, 3, EGL_CONTEXT_MINOR_VERSION, 0, EGL_NONE};
  EGLContext context = eglCreateContext(display, config, EGL_NO_CONTEXT, attributes.data());
  if (context == EGL_NO_CONTEXT)
    return std::unexpected(CompositorError::RequestDevice{egl_error_text("eglCreateContext")});
  if (eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context) != EGL_TRUE) {
    auto text = egl_error_text("eglMakeCurrent");
    eglDestroyContext(display, context);
    return std::unexpected(CompositorError::RequestDevice{std::move(text)});
  }
  return Opened{display, adapter, context};
}

CompositorResult<Opened> open_device_platform() {
  const char* client = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
  if (!has_extension(client, "EGL_EXT_platform_device") || !has_extension(client, "EGL_EXT_device_enumeration"))
    return std::unexpected(CompositorError::NoAdapter{"EGL_EXT_platform_device is not offered"});
  auto query_devices = egl_proc<PFNEGLQUERYDEVICESEXTPROC>("eglQueryDevicesEXT");
  auto platform_display = egl_proc<PFNEGLGETPLATFORMDISPLAYEXTPROC>("eglGetPlatformDisplayEXT");
  if (query_devices == nullptr || platform_display == nullptr)
    return std::unexpected(CompositorError::NoAdapter{"EGL device functions are missing"});
  std::array<EGLDeviceEXT, 16> devices{};
  EGLint count = 0;
  if (query_devices(static_cast<EGLint>(devices.size()), devices.data(), &count) != EGL_TRUE || count < 1)
    return std::unexpected(CompositorError::NoAdapter{"no EGL device found"});
  // The first device that yields a context wins; the last failure is reported.
  CompositorError last = CompositorError::NoAdapter{"no EGL device found"};
  for (EGLint i = 0; i < count; ++i) {
    auto opened = open_on(platform_display(EGL_PLATFORM_DEVICE_EXT, devices[static_cast<std::size_t>(i)], nullptr),
                          devices[static_cast<std::size_t>(i)]);
    if (opened) return opened;
    last = std::move(opened).error();
  }
  return std::unexpected(std::move(last));
}

CompositorResult<Opened> open_surfaceless_platform() {
  const char* client = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
  if (!has_extension(client, "EGL_MESA_platform_surfaceless"))
    return std::unexpected(CompositorError::NoAdapter{"EGL_MESA_platform_surfaceless is not offered"});
  auto platform_display = egl_proc<PFNEGLGETPLATFORMDISPLAYEXTPROC>("eglGetPlatformDisplayEXT");
  if (platform_display == nullptr) return std::unexpected(CompositorError::NoAdapter{"eglGetPlatformDisplayEXT is missing"});
  return open_on(platform_display(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr), EGL_NO_DEVICE_EXT);
}

std::uint32_t gl_integer(GLenum name) {
  GLint value = 0;
  glGetIntegerv(name, &value);
  return value > 0 ? static_cast<std::uint32_t>(value) : 0;
}

}  // namespace

CompositorResult<GpuContext> GpuContext::create() {
  std::string platform = "device";
  auto opened = open_device_platform();
  if (!opened) {
    platform = "surfaceless";
    opened = open_surfaceless_platform();
  }
  if (!opened) return std::unexpected(std::move(opened).error());

  auto state = std::make_shared<State>();
  state->display = opened->display;
  state->adapter = opened->adapter;
  state->context = opened->context;
  state->platform = std::move(platform);
  const auto* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
  state->renderer = renderer != nullptr ? renderer : "";
  state->limits.max_texture_size = gl_integer(GL_MAX_TEXTURE_SIZE);
  state->limits.max_3d_texture_size = gl_integer(GL_MAX_3D_TEXTURE_SIZE);
  std::array<GLint, 2> viewport{};
  glGetIntegerv(GL_MAX_VIEWPORT_DIMS, viewport.data());
  state->limits.max_viewport_width = static_cast<std::uint32_t>(std::max(viewport[0], 0));
  state->limits.max_viewport_height = static_cast<std::uint32_t>(std::max(viewport[1], 0));
  return GpuContext(std::move(state));
}

CompositorResult<void> GpuContext::make_current() const {
  if (eglGetCurrentContext() == state_->context) return {};
  if (eglMakeCurrent(state_->display, EGL_NO_SURFACE, EGL_NO_SURFACE, state_->context) != EGL_TRUE)
    return std::unexpected(CompositorError::RequestDevice{egl_error_text("eglMakeCurrent")});
  return {};
}

const std::string& GpuContext::platform() const { return state_->platform; }
const std::string& GpuContext::renderer() const { return state_->renderer; }
const GpuLimits& GpuContext::limits() const { return state_->limits; }

namespace {

// Keeps every shared object loaded now (the GL driver among them) loaded for
// good. Terminating the last display would otherwise unload the driver, and
// a driver built on LLVM does not survive being unloaded and loaded again;
// its memory would also become unaccountable to leak checkers.
void pin_loaded_objects() {
  std::vector<std::string> names;
  dl_iterate_phdr(
      [](dl_phdr_info* info, std::size_t, void* out) {
        if (info->dlpi_name != nullptr && info->dlpi_name[0] == '/')
          static_cast<std::vector<std::string>*>(out)->emplace_back(info->dlpi_name);
        return 0;
      },
      &names);
  for (const std::string& name : names) (void)dlopen(name.c_str(), RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE);
}

}  // namespace

void terminate_gpu_displays() {
  const std::lock_guard lock(displays_mutex);
  if (initialised_displays.empty()) return;
  pin_loaded_objects();
  if (eglGetCurrentContext() != EGL_NO_CONTEXT)
    eglMakeCurrent(eglGetCurrentDisplay(), EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
  for (EGLDisplay display : initialised_displays) eglTerminate(display);
  initialised_displays.clear();
  eglReleaseThread();
}

CompositorResult<void*> GpuContext::d3d12_device() const {
  return std::unexpected(CompositorError::UnsupportedFrameFormat{"device is not the D3D12 backend"});
}

}  // namespace morvane::compositor
