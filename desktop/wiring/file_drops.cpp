#include "desktop/wiring/file_drops.hpp"

#include <QDragMoveEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QQuickWindow>
#include <QTimer>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <string_view>
#include <utility>

#include "core/log.hpp"
#include "core/utf8.hpp"

namespace morvane::desktop {
namespace {

constexpr std::string_view kLogTarget = "morvane_desktop::wiring::file_drops";

using C = preview_worker::PreviewCommand;

constexpr std::array<std::string_view, 6> audio_extensions = {"mp3", "wav", "m4a", "aac", "ogg", "flac"};
constexpr std::array<std::string_view, 9> visual_extensions = {"mp4", "mov", "mkv", "m4v", "webm",
                                                              "png", "jpg", "jpeg", "webp"};

// The extension without its dot, ASCII lower-cased; none when missing or not
// UTF-8.
std::optional<std::string> extension_of(const std::filesystem::path& path) {
  std::string extension = path.extension().string();
  if (extension.size() < 2) return std::nullopt;
  extension.erase(0, 1);
  if (!is_valid_utf8(extension)) return std::nullopt;
  for (char& c : extension) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return extension;
}

template <std::size_t N>
bool listed(const std::array<std::string_view, N>& list, std::string_view extension) {
  return std::find(list.begin(), list.end(), extension) != list.end();
}

std::int64_t saturate(double value) {
  if (std::isnan(value)) return 0;
  constexpr double top = 9.2233720368547748e18;
  if (value >= top) return std::numeric_limits<std::int64_t>::max();
  if (value <= -top) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(value);
}

class HoverStop final : public cache_ui::HoverTimer {
 public:
  explicit HoverStop(std::weak_ptr<DropTimers> timers) : timers_(std::move(timers)) {}
  void stop() override {
    if (auto timers = timers_.lock()) timers->stop_hover();
  }

 private:
  std::weak_ptr<DropTimers> timers_;
};

class ToolkitDropTimers final : public DropTimers {
 public:
  void start_hover(std::function<void()> tick) override {
    if (!hover_) {
      hover_ = std::make_unique<QTimer>();
      hover_->setInterval(drop_hover_period);
    }
    hover_->disconnect();
    QObject::connect(hover_.get(), &QTimer::timeout, std::move(tick));
    hover_->start();
  }
  void stop_hover() override {
    if (hover_) hover_->stop();
  }
  void start_batch(std::function<void()> fire) override {
    QTimer::singleShot(drop_batch_delay, std::move(fire));
  }

 private:
  std::unique_ptr<QTimer> hover_;
};

// The window's drag events with local files, one call per file.
class DropFilter final : public QObject {
 public:
  DropFilter(QQuickWindow* window, std::unique_ptr<FileDrops> drops) : QObject(window), drops_(std::move(drops)) {}

  FileDrops& drops() { return *drops_; }

  bool eventFilter(QObject*, QEvent* event) override {
    switch (event->type()) {
      case QEvent::DragEnter: {
        auto* drag = static_cast<QDragEnterEvent*>(event);
        const std::vector<std::filesystem::path> paths = local_paths(drag->mimeData());
        if (paths.empty()) return false;
        drag->acceptProposedAction();
        dragging_ = true;
        drops_->pointer_moved(static_cast<float>(drag->position().x()), static_cast<float>(drag->position().y()));
        for (const auto& path : paths) drops_->file_hovered(path);
        return true;
      }
      case QEvent::DragMove: {
        if (!dragging_) return false;
        auto* drag = static_cast<QDragMoveEvent*>(event);
        drag->acceptProposedAction();
        drops_->pointer_moved(static_cast<float>(drag->position().x()), static_cast<float>(drag->position().y()));
        return true;
      }
      case QEvent::DragLeave:
        if (!dragging_) return false;
        dragging_ = false;
        drops_->hover_cancelled();
        return true;
      case QEvent::Drop: {
        if (!dragging_) return false;
        dragging_ = false;
        auto* drop = static_cast<QDropEvent*>(event);
        drop->acceptProposedAction();
        drops_->pointer_moved(static_cast<float>(drop->position().x()), static_cast<float>(drop->position().y()));
        for (const QUrl& url : drop->mimeData()->urls()) {
          if (auto path = local_drop_path(url)) drops_->file_dropped(*path);
        }
        return true;
      }
      default: return false;
    }
  }

 private:
  static std::vector<std::filesystem::path> local_paths(const QMimeData* mime) {
    std::vector<std::filesystem::path> paths;
    if (mime == nullptr || !mime->hasUrls()) return paths;
    for (const QUrl& url : mime->urls()) {
      if (auto path = local_drop_path(url)) paths.push_back(std::move(*path));
    }
    return paths;
  }

  std::unique_ptr<FileDrops> drops_;
  bool dragging_ = false;
};

}  // namespace

bool is_importable_media_path(const std::filesystem::path& path) {
  const auto extension = extension_of(path);
  return extension && (listed(audio_extensions, *extension) || listed(visual_extensions, *extension));
}

bool is_audio_path(const std::filesystem::path& path) {
  const auto extension = extension_of(path);
  return extension && listed(audio_extensions, *extension);
}

std::optional<std::filesystem::path> local_drop_path(const QUrl& url) {
  if (!url.isValid() || url.scheme() != QLatin1String("file") || !url.isLocalFile()) return std::nullopt;
  if (!url.host().isEmpty() && url.host() != QLatin1String("localhost")) return std::nullopt;
  const QString local = url.toLocalFile();
  if (local.isEmpty()) return std::nullopt;
  return std::filesystem::path(local.toStdString());
}

std::optional<DropSpot> drop_placement(const DropView& view, float x, float y) {
  if (view.launch_visible || view.fullscreen_preview) return std::nullopt;
  if (view.area_width <= 0 || view.area_height <= 0) return std::nullopt;
  if (!(view.area_x <= x && x < view.area_x + view.area_width && view.area_y <= y &&
        y < view.area_y + view.area_height))
    return std::nullopt;
  if (!(view.row_height > 0) || !(view.zoom > 0)) return std::nullopt;
  const double ticks = (static_cast<double>(x) - view.origin_x - view.scroll_x) / view.zoom;
  const std::int64_t tick = std::max<std::int64_t>(saturate(std::round(ticks)), 0);
  const double rows = std::floor((static_cast<double>(y) - view.origin_y - view.scroll_y) / view.row_height);
  const std::int64_t band = saturate(rows);
  const std::int64_t row = band == std::numeric_limits<std::int64_t>::min() ? band : band - 1;
  return DropSpot{row, tick};
}

DropView read_drop_view(ui::UiGlobals& globals) {
  ui::LayoutState& layout = globals.layout();
  DropView view;
  view.launch_visible = layout.launch_visible();
  view.fullscreen_preview = layout.preview_fullscreen();
  view.area_x = layout.timeline_x();
  view.area_y = layout.timeline_y();
  view.area_width = layout.timeline_width();
  view.area_height = layout.timeline_height();
  view.row_height = layout.timeline_row_pitch();
  view.origin_x = layout.timeline_lanes_x();
  view.origin_y = layout.timeline_lanes_y();
  view.zoom = globals.timeline().zoom();
  view.scroll_x = globals.viewport().scroll_x();
  view.scroll_y = globals.viewport().scroll_y();
  return view;
}

std::unique_ptr<DropTimers> make_toolkit_drop_timers() { return std::make_unique<ToolkitDropTimers>(); }

FileDrops::FileDrops(app::WindowRef ref, preview_worker::PreviewWorkerHandle preview, std::unique_ptr<DropTimers> timers)
    : ref_(std::move(ref)), preview_(std::move(preview)), timers_(std::move(timers)) {
  hover_.timer = std::make_shared<HoverStop>(timers_);
  hover_.layout = UiHandle<LayoutState>(layout_, ref_.ui_thread());
}

FileDrops::~FileDrops() {
  *alive_ = false;
  timers_->stop_hover();
}

void FileDrops::pointer_moved(float x, float y) { pointer_ = std::pair{x, y}; }

void FileDrops::file_hovered(const std::filesystem::path& path) {
  if (!is_importable_media_path(path)) return;
  (is_audio_path(path) ? audio_ : visual_) += 1;
  if (auto layout = hover_.layout.upgrade()) {
    layout->drop_overlay_visible = true;
    layout->drop_file_count = static_cast<std::int32_t>(std::min<std::uint64_t>(
        std::uint64_t{visual_} + audio_, static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max())));
    mirror_layout();
    if (app::MainWindow* main = ref_.upgrade()) main->globals().layout().set_drop_hover_audio_only(visual_ == 0);
  }
  timers_->start_hover([this, alive = std::weak_ptr<bool>(alive_)] {
    if (alive.lock()) write_hover_position();
  });
}

void FileDrops::write_hover_position() {
  if (!pointer_) return;
  auto layout = hover_.layout.upgrade();
  app::MainWindow* main = ref_.upgrade();
  if (!layout || main == nullptr) return;
  layout->drop_hover_x = pointer_->first;
  layout->drop_hover_y = pointer_->second;
  mirror_layout();
  if (auto spot = drop_placement(read_drop_view(main->globals()), pointer_->first, pointer_->second)) {
    main->globals().layout().set_drop_hover_row(static_cast<int>(
        std::clamp<std::int64_t>(spot->row, std::numeric_limits<int>::min(), std::numeric_limits<int>::max())));
  }
}

void FileDrops::hover_cancelled() { hover_end(); }

void FileDrops::hover_end() {
  visual_ = 0;
  audio_ = 0;
  cache_ui::clear_drop_hover(hover_);
  mirror_layout();
}

void FileDrops::mirror_layout() {
  const auto layout = hover_.layout.upgrade();
  app::MainWindow* main = ref_.upgrade();
  if (!layout || main == nullptr) return;
  ui::LayoutState& ui = main->globals().layout();
  ui.set_drop_overlay_visible(layout->drop_overlay_visible);
  ui.set_drop_zone_active(layout->drop_zone_active);
  ui.set_drop_file_count(layout->drop_file_count);
  ui.set_drop_hover_x(layout->drop_hover_x);
  ui.set_drop_hover_y(layout->drop_hover_y);
}

void FileDrops::file_dropped(const std::filesystem::path& path) {
  hover_end();
  if (!is_importable_media_path(path)) {
    log::warn(kLogTarget, "ignored unsupported dropped file", log::kv("path", path.string()));
    return;
  }
  if (pending_.empty()) {
    drop_position_ = pointer_;
    timers_->start_batch([this, alive = std::weak_ptr<bool>(alive_)] {
      if (alive.lock()) send_pending();
    });
  }
  pending_.push_back(path);
}

void FileDrops::send_pending() {
  std::vector<std::filesystem::path> paths = std::exchange(pending_, {});
  if (paths.empty()) return;
  std::optional<std::pair<std::int32_t, std::int64_t>> placement;
  const std::optional<std::pair<float, float>> at = std::exchange(drop_position_, std::nullopt);
  if (app::MainWindow* main = ref_.upgrade(); main != nullptr && at) {
    if (auto spot = drop_placement(read_drop_view(main->globals()), at->first, at->second)) {
      const auto row = static_cast<std::int32_t>(std::clamp<std::int64_t>(
          spot->row, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
      placement = std::pair{row, spot->tick};
    }
  }
  (void)preview_.send(C::DropFiles{std::move(paths), placement});
}

void install_file_drops(const app::WindowRef& ref, const preview_worker::PreviewWorkerHandle& preview) {
  app::MainWindow* main = ref.upgrade();
  if (main == nullptr || main->window() == nullptr) return;
  auto* filter = new DropFilter(main->window(), std::make_unique<FileDrops>(ref, preview, make_toolkit_drop_timers()));
  main->window()->installEventFilter(filter);
  QPointer<DropFilter> weak(filter);
  main->globals().editor().on_drop_files([weak](const QStringList& paths, const QVariant& position) {
    if (!weak) return;
    FileDrops& drops = weak->drops();
    const QVariantMap at = position.toMap();
    if (at.contains(QStringLiteral("x")) && at.contains(QStringLiteral("y")))
      drops.pointer_moved(at.value(QStringLiteral("x")).toFloat(), at.value(QStringLiteral("y")).toFloat());
    for (const QString& text : paths) {
      if (auto path = local_drop_path(QUrl(text))) drops.file_dropped(*path);
    }
  });
}

}  // namespace morvane::desktop
