/*
 * Checks the preview of a shot, which holds raster bytes or SVG mind map text, and the helpers
 * around it for zoom, file kind, file name and drawing size. The preview splits SVG text into
 * pages, and its constructor and paging calls keep page, collapsed branches, zoom and pan in step.
 * Inputs out of range, including NaN and infinity, are expected to come back as usable values and
 * not as errors.
 */
#include "Lessons/ChatShotIO.h"
#include "Lessons/ChatShotPreview.h"
#include "Support/Numbers.h"
#include "Support/Printers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// Two main branches: pages 总览, X, Y, 完整导图.
const QString fourPages = QStringLiteral(
    R"(<svg viewBox="0 0 400 300"><g class="rodaza-node" data-id="r" data-label="R"></g>)"
    R"(<g class="rodaza-node" data-id="x" data-parent="r" data-label="X"></g>)"
    R"(<g class="rodaza-node" data-id="x1" data-parent="x" data-label="X1"></g>)"
    R"(<g class="rodaza-node" data-id="y" data-parent="r" data-label="Y"></g>)"
    R"(<g class="rodaza-node" data-id="y1" data-parent="y" data-label="Y1"></g></svg>)");

} // namespace

TEST(ChatShotPreview, MakingClampsZoomPanAndPage)
{
    const ChatShotPreview wild(QByteArray("\xFF\xD8"), {}, false, 10, -5000, 2500);
    EXPECT_EQ(wild.zoom, 3);
    EXPECT_EQ(wild.panX, -2000);
    EXPECT_EQ(wild.panY, 2000);
    EXPECT_FALSE(wild.isSVG());
    // Values that aren't finite take the default, 1 for zoom and 0 for pan, so an infinite pan
    // doesn't end at the 2000 limit.
    EXPECT_EQ((ChatShotPreview(std::nullopt, {}, false, notANumber, infinity).zoom), 1);
    EXPECT_EQ((ChatShotPreview(std::nullopt, {}, false, notANumber, infinity).panX), 0);

    const ChatShotPreview paged({}, fourPages, false, 1, 0, 0, std::nullopt, 7);
    EXPECT_EQ(paged.pages().size(), 4);
    EXPECT_EQ(paged.pageIndex, 3);
    EXPECT_EQ(paged.currentPage().title, QStringLiteral("完整导图"));
    EXPECT_EQ(paged.pageIndicator(), QStringLiteral("4 / 4"));
    // Page 1 shows branch X, so the other main branch, y, is collapsed; an explicit set, as in the
    // next preview, replaces that choice.
    const ChatShotPreview second({}, fourPages, false, 1, 0, 0, std::nullopt, 1);
    EXPECT_EQ(second.collapsed, QSet<QString>({"y"}));
    const ChatShotPreview given({}, fourPages, false, 1, 0, 0, QSet<QString>({"r"}), 1);
    EXPECT_EQ(given.collapsed, QSet<QString>({"r"}));

    // Blank SVG text has no pages: index 5 drops to 0, and indicator and current page fall back to
    // a single whole view, since there is no list entry to read.
    const ChatShotPreview blank({}, QStringLiteral("  \n"), false, 1, 0, 0, QSet<QString>({"k"}), 5);
    EXPECT_TRUE(blank.pages().isEmpty());
    EXPECT_FALSE(blank.isSVG());
    EXPECT_EQ(blank.pageIndex, 0);
    EXPECT_EQ(blank.collapsed, QSet<QString>({"k"}));
    EXPECT_EQ(blank.pageIndicator(), QStringLiteral("1 / 1"));
    EXPECT_EQ(blank.currentPage(), (MindPage{"全图", {}, {}}));
}

TEST(ChatShotPreview, PagingResetsZoomAndPan)
{
    ChatShotPreview p({}, fourPages, false, 2, 30, -40);
    // The preview is already at its first page, so the index stays 0, yet zoom and pan are reset
    // all the same.
    p.stepPage(-1);
    EXPECT_EQ(p.pageIndex, 0);
    EXPECT_EQ(p.zoom, 1);
    EXPECT_EQ(p.panX, 0);
    EXPECT_EQ(p.panY, 0);
    p.stepPage(2);
    EXPECT_EQ(p.currentPage().title, QStringLiteral("Y"));
    EXPECT_EQ(p.collapsed, QSet<QString>({"x"}));
    // Adding this step to index 2 would overflow an int, so the range has to be applied without a
    // plain int sum.
    p.stepPage(std::numeric_limits<int>::max());
    EXPECT_EQ(p.pageIndex, 3);
    p.selectPage(std::numeric_limits<int>::min());
    EXPECT_EQ(p.pageIndex, 0);

    ChatShotPreview raster(QByteArray("x"), {}, true, 2, 5, 5);
    raster.selectPage(1);
    EXPECT_EQ(raster.zoom, 2); // no pages: nothing changes

    // A new SVG text brings its own pages; the same text keeps them.
    raster.setSvg(MindMapNodes::fixture);
    EXPECT_EQ(raster.pages().size(), 2);
    raster.setSvg(QString());
    EXPECT_TRUE(raster.pages().isEmpty());
}

TEST(ChatShotIO, ZoomAndSpan)
{
    // Two steps up from 2.75 end at 3, the upper limit, and a step down from 0.6 stops at 0.5.
    EXPECT_EQ(ChatShotIO::bumpZoom(ChatShotIO::bumpZoom(2.75, 1), 1), 3);
    EXPECT_EQ(ChatShotIO::bumpZoom(0.6, -1), 0.5);
    EXPECT_EQ(ChatShotIO::clampZoom(notANumber), 1);
    EXPECT_EQ(ChatShotIO::shotSpanWidth(1000, true, 0, 16), 572);
    EXPECT_EQ(ChatShotIO::shotSpanWidth(300, true, 0, 16), 0);
    EXPECT_EQ(ChatShotIO::shotSpanWidth(1000, true, 600, 16), 1000);
    EXPECT_EQ(ChatShotIO::shotSpanWidth(1000, true, notANumber, 16), 572);
    EXPECT_EQ(ChatShotIO::shotSpanWidth(1000, false, 0, 16), 1000);
    EXPECT_EQ(ChatShotIO::shotSpanWidth(-5, false, 0, 16), 0);
    EXPECT_EQ(ChatShotIO::shotSpanWidth(infinity, false, 0, 16), 0);
}

TEST(ChatShotIO, KindPayloadAndName)
{
    struct Case {
        const char *name;
        QByteArray data;
        ChatShotIO::Kind kind;
    };
    // A match needs the whole signature: seven of the eight PNG bytes, or a lone FF, are Other,
    // and Other has no raw payload.
    const Case cases[] = {
        {"jpeg", QByteArray::fromHex("FFD8FFE000104A46"), ChatShotIO::Kind::Jpeg},
        {"one byte FF", QByteArray::fromHex("FF"), ChatShotIO::Kind::Other},
        {"png", QByteArray::fromHex("89504E470D0A1A0A0000"), ChatShotIO::Kind::Png},
        {"short png signature", QByteArray::fromHex("89504E470D0A1A"), ChatShotIO::Kind::Other},
        {"gif", QByteArray("GIF89a"), ChatShotIO::Kind::Other},
        {"empty", QByteArray(), ChatShotIO::Kind::Other},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ChatShotIO::kind(c.data), c.kind);
        EXPECT_EQ(ChatShotIO::rawPayload(c.data).has_value(), c.kind != ChatShotIO::Kind::Other);
    }
    EXPECT_FALSE(ChatShotIO::rawPayload(std::nullopt));

    const QTimeZone shanghai("Asia/Shanghai");
    const QDateTime at(QDate(2026, 3, 1), QTime(8, 5, 9), shanghai);
    EXPECT_EQ(ChatShotIO::defaultName(ChatShotIO::Kind::Jpeg, at, shanghai), QStringLiteral("zu题目-20260301-080509.jpg"));
    // The same instant is 08:05:09 in Shanghai and 00:05:09 in UTC, so the name depends on the
    // zone passed in. The Other kind is named .png.
    EXPECT_EQ(ChatShotIO::defaultName(ChatShotIO::Kind::Other, at, QTimeZone::utc()), QStringLiteral("zu题目-20260301-000509.png"));
    EXPECT_EQ(ChatShotIO::meta(1280, 720, true), QStringLiteral("1280×720    100% 一比一    右键保存原图，点击图片关闭"));
    EXPECT_EQ(ChatShotIO::meta(12345, 6, false), QStringLiteral("12345×6    适应画面    右键保存原图，点击图片关闭"));
}

TEST(ChatShotIO, SvgSizes)
{
    struct Case {
        const char *name;
        QString svg;
        std::optional<ShotSize> size;
    };
    // Width and height are used as a pair: if one is missing or isn't a plain, px or pt number,
    // the viewBox decides, and 12pt is taken as 12. A viewBox needs four numbers and a size above
    // zero.
    const Case cases[] = {
        {"percent width falls to the viewBox", R"(<svg width="100%" height="50" viewBox="0, 0, 400 300">)", ShotSize{400, 300}},
        {"points without conversion", R"(<svg width="12pt" height=' 6px '>)", ShotSize{12, 6}},
        {"em is no length", R"(<svg width="3em" height="6">)", std::nullopt},
        {"stroke-width is not width", R"(<SVG stroke-width="5" height="6" viewBox="0 0 8 9">)", ShotSize{8, 9}},
        {"quoted > inside the tag", R"(<svg data-x="a>b" width="7" height="8">)", ShotSize{7, 8}},
        {"no-break spaces part viewBox numbers", QStringLiteral("<svg viewBox=\"0\u00A00\u00A0400\u00A0300\">"),
         ShotSize{400, 300}},
        {"zero viewBox", R"(<svg viewBox="0 0 0 10">)", std::nullopt},
        {"three viewBox numbers", R"(<svg viewBox="0 0 10">)", std::nullopt},
        {"no svg tag", "<g/>", std::nullopt},
        {"text after the number", R"(<svg width="10x" height="5" viewBox="0 0 2 1">)", ShotSize{2, 1}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ChatShotIO::svgSize(c.svg), c.size);
    }

    EXPECT_EQ(ChatShotIO::svgFittedSize("<p/>", 500, 1000, 1), (ShotSize{500, 310}));
    // 100 × 100 fits into 500 × 300 at a factor of 3, held by the height, and zoom 2 makes that
    // 600 × 600. The next drawing would come out tiny and is raised to 160 × 72.
    EXPECT_EQ(ChatShotIO::svgFittedSize(R"(<svg width="100" height="100">)", 500, 300, 2), (ShotSize{600, 600}));
    EXPECT_EQ(ChatShotIO::svgFittedSize(R"(<svg width="1000" height="10">)", 10, 10, 1), (ShotSize{160, 72}));
    EXPECT_EQ(ChatShotIO::svgPageSize(R"(<svg viewBox="0 0 400 300">)", 400, 2), (ShotSize{800, 600}));
    EXPECT_EQ(ChatShotIO::svgPageSize("<p/>", 100, notANumber), (ShotSize{160, 99}));
    // Going from width 10 to 200 is a factor of 20, so the height would be 2,000,000; it is cut to
    // 8000 while the width stays.
    EXPECT_EQ(ChatShotIO::svgPageSize(R"(<svg width="10" height="100000">)", 200, 1), (ShotSize{200, 8000}));
}
