#pragma once
// VisionRenderer: the pictures the assistant's sense tools hand to the model.
// A source frame of one media file (rendered through a throw-away one-clip
// project, so the model sees what the editor would draw), the composited
// project frame, and one page of the media pool as a labelled contact sheet
// drawn on a SchematicCanvas. Frames are PNG-encoded into ImageAttachments.
//
// Texts name an asset by its safe label; decoder and render errors that
// quote an asset's full path have it replaced by that label.
//
// Threading: one renderer per prompt run, used only on the assistant's
// thread. Its render context is created by the first render (the GL context
// is current on the creating thread) and kept for the run.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ai/agent_message.hpp"
#include "core/image.hpp"
#include "models/media.hpp"
#include "models/project.hpp"
#include "render/context.hpp"

namespace morvane::desktop {

inline constexpr std::uint32_t kVisionMinSide = 64;
inline constexpr std::uint32_t kVisionMaxSide = 768;
inline constexpr std::uint32_t kSheetMinWidth = 320;
inline constexpr std::uint32_t kSheetMaxWidth = 1024;
inline constexpr std::size_t kSheetMaxItems = 12;

struct VisionRenderer {
  std::unique_ptr<render::RenderContext> context;
  // The pool of the project rendered last, sorted by id.
  std::vector<models::MediaSource> media_snapshot;
};

struct VisionFrame {
  RgbaImage image;
  std::int64_t index = 0;
  models::Rational rate{};
};

// One tile of the contact sheet.
struct SheetItem {
  models::MediaId id{};
  std::filesystem::path path;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  models::RationalTime duration{};
  bool is_image = false;
};

struct SheetFailure {
  std::string message;
  models::MediaId id{};
  friend bool operator==(const SheetFailure&, const SheetFailure&) = default;
};

struct MediaPoolSheet {
  RgbaImage image;
  std::vector<SheetFailure> failures;
};

using VisionResult = std::expected<ai::ImageAttachment, std::string>;

// The frame index shown at `seconds` of a source of `length` frames at
// num/den: rounded to the nearest frame and clamped to the source.
std::expected<std::int64_t, std::string> validate_frame_time(double seconds, std::int32_t num, std::int32_t den,
                                                             std::int64_t length);

// The file name as display text: lossy UTF-8, control characters as U+FFFD,
// at most 128 characters; "asset" without a usable name.
std::string safe_asset_label(const std::filesystem::path& path);

// `message` with every occurrence of the path's text replaced by its label.
std::string redact_asset_path(const std::filesystem::path& path, std::string message);

ai::ImageAttachment png_image_attachment(std::vector<std::uint8_t> bytes, std::string label);

// The run's render context, created on first use.
std::expected<render::RenderContext*, std::string> ensure_vision_renderer(VisionRenderer& renderer);

// Clears the render caches when the project's pool differs from the last
// one rendered.
std::expected<void, std::string> sync_vision_media(VisionRenderer& renderer, const models::Project& project);

std::expected<VisionFrame, std::string> select_vision_frame(VisionRenderer& renderer, const std::filesystem::path& path,
                                                            double seconds, std::uint32_t width, std::uint32_t height);

VisionResult render_vision_image(VisionRenderer& renderer, const std::filesystem::path& path, double seconds,
                                 std::uint32_t width, std::uint32_t height);

VisionResult render_vision_project_frame(VisionRenderer& renderer, const models::Project& project, double seconds,
                                         std::uint32_t width, std::uint32_t height, std::string_view label_prefix);

std::expected<MediaPoolSheet, std::string> render_media_pool_sheet(VisionRenderer& renderer,
                                                                   const std::vector<SheetItem>& items,
                                                                   std::uint32_t page, std::uint32_t pages,
                                                                   std::uint32_t requested_width);

}  // namespace morvane::desktop
