#include "compositor/gl.hpp"

#include <fmt/format.h>

namespace morvane::compositor::gl {

Texture make_texture() {
  GLuint id = 0;
  glGenTextures(1, &id);
  return Texture(id);
}

Framebuffer make_framebuffer() {
  GLuint id = 0;
  glGenFramebuffers(1, &id);
  return Framebuffer(id);
}

Buffer make_buffer() {
  GLuint id = 0;
  glGenBuffers(1, &id);
  return Buffer(id);
}

VertexArray make_vertex_array() {
  GLuint id = 0;
  glGenVertexArrays(1, &id);
  return VertexArray(id);
}

Sampler make_linear_clamp_sampler() {
  GLuint id = 0;
  glGenSamplers(1, &id);
  glSamplerParameteri(id, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glSamplerParameteri(id, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glSamplerParameteri(id, GL_TEXTURE_WRAP_R, GL_CLAMP_TO_EDGE);
  glSamplerParameteri(id, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  // Textures have one level, so a nearest-mip filter reads level 0 only.
  glSamplerParameteri(id, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_NEAREST);
  glSamplerParameterf(id, GL_TEXTURE_MIN_LOD, 0.0F);
  glSamplerParameterf(id, GL_TEXTURE_MAX_LOD, 32.0F);
  return Sampler(id);
}

Texture make_texture_2d(GLenum internal_format, std::uint32_t width, std::uint32_t height) {
  Texture texture = make_texture();
  glBindTexture(GL_TEXTURE_2D, texture.id());
  glTexStorage2D(GL_TEXTURE_2D, 1, internal_format, static_cast<GLsizei>(width), static_cast<GLsizei>(height));
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
  glBindTexture(GL_TEXTURE_2D, 0);
  return texture;
}

CompositorResult<RenderTarget> make_render_target(std::uint32_t width, std::uint32_t height) {
  RenderTarget target;
  target.width = width;
  target.height = height;
  target.texture = make_texture_2d(GL_RGBA8, width, height);
  target.framebuffer = make_framebuffer();
  glBindFramebuffer(GL_FRAMEBUFFER, target.framebuffer.id());
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, target.texture.id(), 0);
  const GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  if (status != GL_FRAMEBUFFER_COMPLETE) return std::unexpected(CompositorError::InvalidCanvas{width, height});
  return target;
}

namespace {

std::string shader_log(GLuint shader) {
  GLint length = 0;
  glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &length);
  std::string log(static_cast<std::size_t>(std::max(length, 1)), '\0');
  glGetShaderInfoLog(shader, length, nullptr, log.data());
  return log.c_str();
}

std::string program_log(GLuint program) {
  GLint length = 0;
  glGetProgramiv(program, GL_INFO_LOG_LENGTH, &length);
  std::string log(static_cast<std::size_t>(std::max(length, 1)), '\0');
  glGetProgramInfoLog(program, length, nullptr, log.data());
  return log.c_str();
}

CompositorResult<GLuint> compile(GLenum stage, std::string_view source, const std::string& label) {
  const GLuint shader = glCreateShader(stage);
  const char* text = source.data();
  const auto length = static_cast<GLint>(source.size());
  glShaderSource(shader, 1, &text, &length);
  glCompileShader(shader);
  GLint ok = GL_FALSE;
  glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
  if (ok != GL_TRUE) {
    auto log = shader_log(shader);
    glDeleteShader(shader);
    return std::unexpected(CompositorError::RequestDevice{
        fmt::format("{} {} stage does not compile: {}", label, stage == GL_VERTEX_SHADER ? "vertex" : "fragment", log)});
  }
  return shader;
}

}  // namespace

CompositorResult<Pipeline> build_pipeline(std::string label, std::string_view vertex_source,
                                          std::string_view fragment_source, Blend blend,
                                          const BindingLayout& layout) {
  const GLuint vertex = MORVANE_TRY(compile(GL_VERTEX_SHADER, vertex_source, label));
  const auto fragment = compile(GL_FRAGMENT_SHADER, fragment_source, label);
  if (!fragment) {
    glDeleteShader(vertex);
    return std::unexpected(fragment.error());
  }
  Program program(glCreateProgram());
  glAttachShader(program.id(), vertex);
  glAttachShader(program.id(), *fragment);
  glLinkProgram(program.id());
  glDeleteShader(vertex);
  glDeleteShader(*fragment);
  GLint ok = GL_FALSE;
  glGetProgramiv(program.id(), GL_LINK_STATUS, &ok);
  if (ok != GL_TRUE)
    return std::unexpected(CompositorError::RequestDevice{fmt::format("{} does not link: {}", label, program_log(program.id()))});

  glUseProgram(program.id());
  for (std::size_t unit = 0; unit < layout.textures.size(); ++unit) {
    const GLint location = glGetUniformLocation(program.id(), layout.textures[unit]);
    if (location >= 0) glUniform1i(location, static_cast<GLint>(unit));
  }
  for (std::size_t binding = 0; binding < layout.blocks.size(); ++binding) {
    const GLuint index = glGetUniformBlockIndex(program.id(), layout.blocks[binding]);
    if (index != GL_INVALID_INDEX) glUniformBlockBinding(program.id(), index, static_cast<GLuint>(binding));
  }
  glUseProgram(0);
  return Pipeline{std::move(label), std::move(program), blend};
}

std::string shader_source(std::initializer_list<std::string_view> parts) {
  std::string text =
      "#version 300 es\n"
      "precision highp float;\n"
      "precision highp int;\n"
      "precision highp sampler2D;\n"
      "precision highp sampler3D;\n";
  for (const auto part : parts) {
    text += part;
    text += '\n';
  }
  return text;
}

void UniformBuffers::upload(std::size_t binding, std::span<const std::byte> bytes) {
  Buffer& buffer = buffers_.at(binding);
  if (!buffer) buffer = make_buffer();
  glBindBuffer(GL_UNIFORM_BUFFER, buffer.id());
  // A fresh data store each time: the draw before keeps reading its own bytes.
  glBufferData(GL_UNIFORM_BUFFER, static_cast<GLsizeiptr>(bytes.size()), bytes.data(), GL_STREAM_DRAW);
  glBindBufferBase(GL_UNIFORM_BUFFER, static_cast<GLuint>(binding), buffer.id());
}

namespace {

void apply_blend(Blend blend) {
  switch (blend) {
    case Blend::Replace:
      glDisable(GL_BLEND);
      return;
    case Blend::StraightOver:
      glEnable(GL_BLEND);
      glBlendEquation(GL_FUNC_ADD);
      glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
      return;
    case Blend::PremultipliedOver:
      glEnable(GL_BLEND);
      glBlendEquation(GL_FUNC_ADD);
      glBlendFuncSeparate(GL_ONE, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
      return;
  }
}

void bind_target(const RenderTarget& target) {
  glBindFramebuffer(GL_FRAMEBUFFER, target.framebuffer.id());
  glViewport(0, 0, static_cast<GLsizei>(target.width), static_cast<GLsizei>(target.height));
}

}  // namespace

void clear(const RenderTarget& target, std::array<float, 4> color) {
  bind_target(target);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  glClearColor(color[0], color[1], color[2], color[3]);
  glClear(GL_COLOR_BUFFER_BIT);
}

void draw(const Pipeline& pipeline, const BindGroup& group, UniformBuffers& uniforms, const RenderTarget& target,
          bool clear_first) {
  if (clear_first) {
    clear(target, {0.0F, 0.0F, 0.0F, 0.0F});
  } else {
    bind_target(target);
  }
  glUseProgram(pipeline.program.id());
  for (std::size_t unit = 0; unit < group.textures.size(); ++unit) {
    const TextureBinding& binding = group.textures[unit];
    glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(unit));
    glBindTexture(binding.target, binding.texture);
    glBindSampler(static_cast<GLuint>(unit), binding.sampler);
  }
  for (std::size_t binding = 0; binding < group.blocks.size(); ++binding) uniforms.upload(binding, group.blocks[binding]);
  apply_blend(pipeline.blend);
  glDrawArrays(GL_TRIANGLES, 0, 6);
}

}  // namespace morvane::compositor::gl
