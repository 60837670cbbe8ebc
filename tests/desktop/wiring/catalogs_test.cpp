// The catalogue, stock search, AI media and account handlers on real
// globals, each request caught on a recording channel.

#include <gtest/gtest.h>

#include <thread>

#include "desktop/wiring/wire_catalogs.hpp"
#include "tests/desktop/wiring/wiring_support.hpp"

namespace morvane::desktop::wire_catalogs {
namespace {

using stock_search::StockRequest;
using testing::drain;

template <class T>
struct Recorder {
  std::pair<Sender<T>, Receiver<T>> pair = channel<T>();
  std::vector<T> sent() { return drain(pair.second); }
};

struct Library {
  Library() {
    testing::wiring_app();
    senders.stock = stock.pair.first;
    senders.templates = templates.pair.first;
    senders.ai_media = ai.pair.first;
    senders.account = account.pair.first;
    senders.text_presets = text_presets.pair.first;
    senders.lottie_stickers = lottie.pair.first;
    senders.sound_effects = sfx.pair.first;
    senders.luts = luts.pair.first;
    install_catalog_handlers(*globals, senders);
  }
  std::unique_ptr<ui::UiGlobals> globals = std::make_unique<ui::UiGlobals>();
  Recorder<StockRequest> stock;
  Recorder<templates::TemplatesRequest> templates;
  Recorder<ai_media::AiMediaRequest> ai;
  Recorder<account::AccountRequest> account;
  Recorder<catalogs::CatalogLoadRequest> text_presets;
  Recorder<catalogs::CatalogLoadRequest> lottie;
  Recorder<sfx::SfxRequest> sfx;
  Recorder<catalogs::CatalogLoadRequest> luts;
  CatalogSenders senders;
};

TEST(StockSearch, TrimmedQueryAndExactKind) {
  struct Case {
    QString query, kind;
    std::optional<std::string> sent;
    cloud::StockKind sent_kind = cloud::StockKind::Video;
  };
  const Case cases[] = {
      {"  cats  ", "photo", "cats", cloud::StockKind::Photo},
      {"rain", "audio", "rain", cloud::StockKind::Audio},
      {"rain", "video", "rain", cloud::StockKind::Video},
      {"rain", "Photo", "rain", cloud::StockKind::Video},
      {"rain", "", "rain", cloud::StockKind::Video},
      {QString::fromUtf8("\u3000sea\u00a0\t"), "photo", "sea", cloud::StockKind::Photo},
      {"   ", "photo", std::nullopt},
      {"", "video", std::nullopt},
      {QString::fromUtf8("\u2003\n"), "video", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query.toStdString() + "|" + c.kind.toStdString());
    Library library;
    library.globals->stock_search().set_query(c.query);
    library.globals->stock_search().set_kind(c.kind);
    library.globals->stock_search().search();
    const auto sent = library.stock.sent();
    if (!c.sent) {
      EXPECT_TRUE(sent.empty());
      continue;
    }
    ASSERT_EQ(sent.size(), 1U);
    const auto& search = std::get<StockRequest::Search>(sent[0].value);
    EXPECT_EQ(search.query, *c.sent);
    EXPECT_EQ(search.kind, c.sent_kind);
  }
}

TEST(StockSearch, NothingOffTheUiThreadOrWithoutWindow) {
  Library library;
  library.globals->stock_search().set_query(QStringLiteral("cats"));
  auto handler = stock_search_handler(library.stock.pair.first, GlobalsRef(*library.globals));
  std::thread([&] { handler(); }).join();
  EXPECT_TRUE(library.stock.sent().empty());
  library.globals.reset();
  handler();
  EXPECT_TRUE(library.stock.sent().empty());
}

TEST(StockSearch, MoreAndImportByIndex) {
  Library library;
  ui::StockSearchState& stock = library.globals->stock_search();
  stock.load_more();
  stock.import_item(-1);
  stock.import_item(3);
  const auto sent = library.stock.sent();
  ASSERT_EQ(sent.size(), 2U);
  EXPECT_TRUE(std::holds_alternative<StockRequest::LoadMore>(sent[0].value));
  EXPECT_EQ(std::get<StockRequest::Import>(sent[1].value).index, 3U);
}

TEST(Catalogs, IndicesAndReloads) {
  Library library;
  library.globals->templates().load(QStringLiteral("travel"));
  library.globals->templates().use_template(-1);
  library.globals->templates().use_template(2);
  const auto templates = library.templates.sent();
  ASSERT_EQ(templates.size(), 2U);
  EXPECT_EQ(std::get<templates::TemplatesRequest::Load>(templates[0].value).category, "travel");
  EXPECT_EQ(std::get<templates::TemplatesRequest::Use>(templates[1].value).row, 2U);

  library.globals->sound_effects().retry();
  library.globals->sound_effects().download(-1);
  library.globals->sound_effects().download(4);
  const auto sfx = library.sfx.sent();
  ASSERT_EQ(sfx.size(), 2U);
  EXPECT_TRUE(std::holds_alternative<sfx::SfxRequest::Load>(sfx[0].value));
  EXPECT_EQ(std::get<sfx::SfxRequest::Download>(sfx[1].value).index, 4U);

  library.globals->text_presets().retry();
  library.globals->lottie_stickers().retry();
  library.globals->lottie_stickers().retry();
  library.globals->inspector().load_luts();
  EXPECT_EQ(library.text_presets.sent().size(), 1U);
  EXPECT_EQ(library.lottie.sent().size(), 2U);
  EXPECT_EQ(library.luts.sent().size(), 1U);
}

TEST(AiMedia, GenerateTrimsThePromptOnly) {
  Library library;
  ui::AiMediaState& ai = library.globals->ai_media();
  ai.generate(QStringLiteral("tts"), QStringLiteral(" hi "));
  ai.generate(QStringLiteral(" video"), QString());
  ai.import_result(QStringLiteral("tts"), -1);
  ai.import_result(QStringLiteral("image"), 5);
  ai.refresh_provider();
  const auto sent = library.ai.sent();
  ASSERT_EQ(sent.size(), 4U);
  using R = ai_media::AiMediaRequest;
  EXPECT_EQ(std::get<R::Generate>(sent[0].value).kind, "tts");
  EXPECT_EQ(std::get<R::Generate>(sent[0].value).prompt, "hi");
  EXPECT_EQ(std::get<R::Generate>(sent[1].value).kind, " video");
  EXPECT_EQ(std::get<R::Generate>(sent[1].value).prompt, "");
  EXPECT_EQ(std::get<R::Import>(sent[2].value).kind, "image");
  EXPECT_EQ(std::get<R::Import>(sent[2].value).index, 5U);
  EXPECT_TRUE(std::holds_alternative<R::RefreshProvider>(sent[3].value));
}

TEST(Account, OneRequestByteEachPressQueued) {
  Library library;
  ui::AccountState& account = library.globals->account();
  account.sign_in();
  account.sign_in();
  account.sign_out();
  account.refresh();
  account.open_account_page();
  account.open_update_page();
  std::vector<std::uint8_t> bytes;
  for (account::AccountRequest r : library.account.sent()) bytes.push_back(static_cast<std::uint8_t>(r));
  EXPECT_EQ(bytes, (std::vector<std::uint8_t>{1, 1, 2, 3, 4, 5}));
}

TEST(Catalogs, AbsentWorkersLeaveTheirCallbacksUnhandled) {
  testing::wiring_app();
  ui::UiGlobals globals;
  Recorder<account::AccountRequest> account;
  CatalogSenders senders;
  senders.account = account.pair.first;
  install_catalog_handlers(globals, senders);
  EXPECT_TRUE(globals.account().has_sign_in_handler());
  EXPECT_FALSE(globals.stock_search().has_search_handler());
  EXPECT_FALSE(globals.templates().has_use_template_handler());
  EXPECT_FALSE(globals.inspector().has_load_luts_handler());
}

}  // namespace
}  // namespace morvane::desktop::wire_catalogs
