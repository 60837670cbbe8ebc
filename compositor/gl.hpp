#pragma once
// Thin OpenGL ES 3 layer of the compositor: owning names for GL objects,
// pipelines (a linked program with its binding layout and blend state) and
// bind groups (the textures, samplers and uniform blocks of one draw).
//
// Every call here needs the compositor's GL context current on the calling
// thread; objects are released by their owners on that thread.
//
// Orientation: every vertex stage negates clip-space y as its last step, so
// that memory row 0 of every render target is the top row of the picture,
// just as row 0 of an uploaded image is. Texture coordinates then read with
// (0, 0) at the top-left corner of both, and a read-back returns rows top first.

#include <array>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <GLES3/gl3.h>

#include "compositor/error.hpp"

namespace morvane::compositor::gl {

template <class Deleter>
class Name {
 public:
  Name() = default;
  explicit Name(GLuint id) : id_(id) {}
  Name(const Name&) = delete;
  Name& operator=(const Name&) = delete;
  Name(Name&& other) noexcept : id_(std::exchange(other.id_, 0)) {}
  Name& operator=(Name&& other) noexcept {
    if (this != &other) {
      reset();
      id_ = std::exchange(other.id_, 0);
    }
    return *this;
  }
  ~Name() { reset(); }

  GLuint id() const { return id_; }
  explicit operator bool() const { return id_ != 0; }
  void reset() {
    if (id_ != 0) Deleter{}(id_);
    id_ = 0;
  }

 private:
  GLuint id_ = 0;
};

struct DeleteTexture { void operator()(GLuint id) const { glDeleteTextures(1, &id); } };
struct DeleteFramebuffer { void operator()(GLuint id) const { glDeleteFramebuffers(1, &id); } };
struct DeleteBuffer { void operator()(GLuint id) const { glDeleteBuffers(1, &id); } };
struct DeleteSampler { void operator()(GLuint id) const { glDeleteSamplers(1, &id); } };
struct DeleteVertexArray { void operator()(GLuint id) const { glDeleteVertexArrays(1, &id); } };
struct DeleteProgram { void operator()(GLuint id) const { glDeleteProgram(id); } };

using Texture = Name<DeleteTexture>;
using Framebuffer = Name<DeleteFramebuffer>;
using Buffer = Name<DeleteBuffer>;
using Sampler = Name<DeleteSampler>;
using VertexArray = Name<DeleteVertexArray>;
using Program = Name<DeleteProgram>;

Texture make_texture();
Framebuffer make_framebuffer();
Buffer make_buffer();
VertexArray make_vertex_array();

// The filtering, clamp-to-edge sampler every pass and layer samples through.
Sampler make_linear_clamp_sampler();

// A 2D texture of one level with storage for width × height texels.
Texture make_texture_2d(GLenum internal_format, std::uint32_t width, std::uint32_t height);

// A texture with its framebuffer: the GL form of a render attachment view.
struct RenderTarget {
  Texture texture;
  Framebuffer framebuffer;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// An RGBA8 render target; fails with InvalidCanvas when GL refuses it.
CompositorResult<RenderTarget> make_render_target(std::uint32_t width, std::uint32_t height);

enum class Blend { StraightOver, PremultipliedOver, Replace };

// The binding layout of a pipeline: the sampler uniforms, bound to texture
// units 0, 1, ... in order, and the uniform blocks, bound to block bindings
// 0, 1, ... in order.
struct BindingLayout {
  std::vector<const char*> textures;
  std::vector<const char*> blocks;
};

struct Pipeline {
  std::string label;
  Program program;
  Blend blend = Blend::Replace;
};

// Compiles and links a pipeline; a compile or link failure is RequestDevice
// with the label and the GL log.
CompositorResult<Pipeline> build_pipeline(std::string label, std::string_view vertex_source,
                                          std::string_view fragment_source, Blend blend,
                                          const BindingLayout& layout);

// Joins shader sources with line breaks after the version and precision header.
std::string shader_source(std::initializer_list<std::string_view> parts);

// One texture binding of a draw: unit i of the pipeline's layout.
struct TextureBinding {
  GLenum target = GL_TEXTURE_2D;
  GLuint texture = 0;
  GLuint sampler = 0;
};

// Group 0 of one draw: the pipeline's textures in layout order and the
// uniform blocks' bytes in layout order, both borrowed for the draw.
struct BindGroup {
  std::span<const TextureBinding> textures;
  std::span<const std::span<const std::byte>> blocks;
};

// Uniform buffers the compositor refills for each draw instead of creating
// them anew: one GL buffer per block binding.
class UniformBuffers {
 public:
  void upload(std::size_t binding, std::span<const std::byte> bytes);

 private:
  std::array<Buffer, 4> buffers_;
};

// Draws six vertices (one instance) of `pipeline` into `target` with `group`.
// When `clear` is set the target is first cleared to transparent black.
void draw(const Pipeline& pipeline, const BindGroup& group, UniformBuffers& uniforms, const RenderTarget& target,
          bool clear);

// Clears `target` to the given straight RGBA colour in 0..1.
void clear(const RenderTarget& target, std::array<float, 4> color);

template <class Block>
std::span<const std::byte> bytes_of(const Block& block) {
  return std::as_bytes(std::span<const Block, 1>(&block, 1));
}

}  // namespace morvane::compositor::gl
