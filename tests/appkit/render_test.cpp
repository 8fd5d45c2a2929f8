#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "appkit/objects.hpp"
#include "standin_fixture.hpp"

namespace {

using namespace kuzo::appkit;

// Reads four bytes, most significant first, as PNG stores its numbers: 00 00 01 A4 is 256 + 164 =
// 420. The caller must make sure that at + 3 is inside the data. Each byte is widened before the
// shift, since shifting a promoted int by 24 could reach its sign bit.
std::uint32_t big_endian(const std::vector<unsigned char>& bytes, std::size_t at) {
    return (std::uint32_t{bytes[at]} << 24) | (std::uint32_t{bytes[at + 1]} << 16) |
           (std::uint32_t{bytes[at + 2]} << 8) | std::uint32_t{bytes[at + 3]};
}

using Render = StandinTest;

TEST_F(Render, SmallWindowWithCyrillicTextBecomesAPngOfItsSize) {
    // The style has a title bar, yet the picture is expected to keep the given 420 by 160.
    auto window = Window::make(make_rect(0, 0, 420, 160),
                               style_mask::titled | style_mask::closable | style_mask::full_size_content_view);
    window->set_title("Настройки KUZO Cleaner");
    window->set_background_color(Color::calibrated(0.01, 0.04, 0.064, 0.985));
    View content = window->content_view();

    auto card = View::make(make_rect(20, 20, 180, 76));
    card->set_wants_layer(true);
    card->layer().set_background_color(Color::calibrated(0.025, 0.085, 0.125, 0.92));
    card->layer().set_border_color(Color::calibrated(0.08, 0.8, 1.0, 0.24));
    card->layer().set_border_width(1.0);
    card->layer().set_corner_radius(15.0);
    content.add_subview(card.get());

    TextField caption = TextField::label("ОСВОБОЖДЕНО");
    // Frames count from the parent's corner: (14, 46) in a card at (20, 20) lies at (34, 66) in
    // the content view.
    caption.set_frame(make_rect(14, 46, 152, 16));
    caption.set_font(Font::bold_system(9.5));
    caption.set_text_color(Color::calibrated(0.56, 0.72, 0.82, 1.0));
    card->add_subview(caption);
    TextField value = TextField::label("3.00 GB");
    value.set_frame(make_rect(14, 12, 152, 30));
    value.set_font(Font::bold_system(22.0));
    value.set_text_color(Color::calibrated(1, 1, 1, 1));
    card->add_subview(value);

    // Includes ё and Ё, which lie outside the contiguous А to я range, as well as a dash and
    // guillemets, so the zero for unknown glyphs below covers them too.
    TextField title = TextField::label("Очистка завершена успешно — ёЁ «щ»");
    title.set_frame(make_rect(20, 104, 380, 22));
    title.set_font(Font::system(12.5));
    title.set_text_color(Color::calibrated(1, 1, 1, 1));
    content.add_subview(title);

    auto box = Button::make(make_rect(220, 60, 180, 24));
    box->set_button_type(button_type::check_box);
    box->set_title("Корзина");
    box->set_state(control_state::on);
    // Has the same words as the plain title and takes its place, so the check box counts as one
    // drawn text, not two.
    box->set_attributed_title(AttributedString::with_color("Корзина", Color::calibrated(0.9, 0.97, 1.0, 1.0)).get());
    content.add_subview(box.get());

    auto button = Button::make(make_rect(220, 20, 130, 34));
    button->set_title("Закрыть");
    button->set_bezel_style(bezel_style::rounded);
    content.add_subview(button.get());

    auto bar = ProgressIndicator::make(make_rect(220, 96, 180, 12));
    bar->set_indeterminate(false);
    bar->set_double_value(60.0);
    content.add_subview(bar.get());

    // The process id keeps test runs that go on at the same time from writing to one file.
    const auto path = std::filesystem::temp_directory_path() / ("kuzo-render-" + std::to_string(getpid()) + ".png");
    auto stats = standin::render_window_png(window.raw(), path);
    ASSERT_TRUE(stats.has_value()) << stats.error().message();
    EXPECT_EQ(stats->width, 420);
    EXPECT_EQ(stats->height, 160);
    EXPECT_EQ(stats->unknown_glyphs, 0);
    EXPECT_EQ(stats->texts_drawn, 6);  // three labels, two button titles, the window title

    std::ifstream in(path, std::ios::binary);
    // The parentheses around the first iterator keep the line from being read as a function
    // declaration.
    std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The signature takes 8 bytes and the IHDR chunk 25 (length 4, type 4, data 13, checksum 4).
    // Having more than 33 keeps the fixed offsets below in range.
    ASSERT_GT(bytes.size(), 33u);
    const unsigned char signature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    EXPECT_TRUE(std::equal(std::begin(signature), std::end(signature), bytes.begin()));
    // The chunk type follows the 8 signature bytes and the 4 length bytes; width and height come
    // next, at 16 and 20.
    EXPECT_EQ(std::string(bytes.begin() + 12, bytes.begin() + 16), "IHDR");
    EXPECT_EQ(big_endian(bytes, 16), 420u);
    EXPECT_EQ(big_endian(bytes, 20), 160u);
    // Setting the variable, even to an empty value, keeps the picture so that it can be looked at.
    if (std::getenv("KUZO_KEEP_RENDER") == nullptr) {
        std::filesystem::remove(path);
    }
}

TEST_F(Render, UnwritablePathIsAnError) {
    auto window = Window::make(make_rect(0, 0, 10, 10), style_mask::borderless);
    auto result = standin::render_window_png(window.raw(), "/nonexistent-folder/x.png");
    ASSERT_FALSE(result.has_value());
    // The message must name the path, so that the reader of an error knows which file failed.
    EXPECT_NE(result.error().message().find("/nonexistent-folder/x.png"), std::string::npos);
    // A null window is an error of its own, reported in the result instead of crashing.
    EXPECT_FALSE(standin::render_window_png(nullptr, "/tmp/x.png").has_value());
}

// The dump names each view with its frame and what it shows, nested by depth.
TEST_F(Render, ViewTreeTextListsEveryViewWithWhatItShows) {
    // Titled is 1 and closable 2, which the dump shows together as style 3.
    auto window = Window::make(make_rect(100, 200, 300, 200), style_mask::titled | style_mask::closable);
    // Quotes and line breaks must come out escaped, or one view would no longer fill exactly one
    // line of the dump.
    window->set_title("Про \"кавычки\"\n");
    View content = window->content_view();
    content.set_wants_layer(true);
    content.layer().set_border_color(Color::calibrated(0.1, 0.76, 1.0, 0.45));
    content.layer().set_border_width(1.0);
    content.layer().set_corner_radius(24.0);
    content.layer().set_masks_to_bounds(true);

    TextField label = TextField::label("ВРЕМЯ\t1");
    // Lies above the 200 points of the content view; the dump lists views outside their parent all
    // the same.
    label.set_frame(make_rect(28, 305, 92, 16));
    label.set_font(Font::bold_system(8.5));
    label.set_text_color(Color::calibrated(0.56, 0.72, 0.82, 1.0));
    content.add_subview(label);

    // An editable field is marked "field" in the dump, which sets it apart from the label above.
    auto field = TextField::make(make_rect(382, 1562, 55, 24));
    field->set_string_value("7");
    field->set_tag(1001);
    field->set_action("ageChanged:");
    content.add_subview(field.get());

    auto box = Button::make(make_rect(30, 1618, 260, 24));
    box->set_button_type(button_type::check_box);
    box->set_title("Корзина");
    box->set_tag(1);
    box->set_state(control_state::on);
    box->set_action("toggleSetting:");
    box->set_attributed_title(AttributedString::with_color("Корзина", Color::calibrated(0.9, 0.97, 1.0, 1.0)).get());
    content.add_subview(box.get());

    auto done = Button::make(make_rect(210, 34, 150, 42));
    done->set_title("Готово");
    done->set_action("closeAbout:");
    // The return key is dumped as \r in escaped form. This button never had its state set, and the
    // dump shows it as off.
    done->set_key_equivalent("\r");
    content.add_subview(done.get());

    auto bar = ProgressIndicator::make(make_rect(292, 370, 235, 12));
    bar->set_indeterminate(false);
    bar->set_min_value(0.0);
    // Large values must be written out in full, without an exponent; the value below is exactly
    // half of this maximum.
    bar->set_max_value(3221225472.0);
    bar->set_double_value(1610612736.0);
    content.add_subview(bar.get());

    auto picture = ImageView::make(make_rect(20, 42, 530, 530));
    content.add_subview(picture.get());

    // Views appear in the order they were added, two spaces deeper per level. Details left unset,
    // such as a tag, are mostly omitted, and numbers lose their trailing zeros.
    EXPECT_EQ(standin::window_tree_text(window.raw()),
              "NSWindow (100, 200, 300, 200) \"Про \\\"кавычки\\\"\\n\" style 3\n"
              "  NSView (0, 0, 300, 200) layer border 1 rgba(0.1, 0.76, 1, 0.45) radius 24 masks\n"
              "    NSTextField (28, 305, 92, 16) \"ВРЕМЯ\\t1\" font 8.5 bold color rgba(0.56, 0.72, 0.82, 1)\n"
              "    NSTextField (382, 1562, 55, 24) \"7\" field tag 1001 action ageChanged:\n"
              "    NSButton (30, 1618, 260, 24) \"Корзина\" color rgba(0.9, 0.97, 1, 1) checkbox state on tag 1 "
              "action toggleSetting:\n"
              "    NSButton (210, 34, 150, 42) \"Готово\" state off action closeAbout: key \"\\r\"\n"
              "    NSProgressIndicator (292, 370, 235, 12) value 1610612736 max 3221225472\n"
              "    NSImageView (20, 42, 530, 530) image none\n");
    EXPECT_EQ(standin::window_tree_text(nullptr), "");
}

// At twice the scale the PNG doubles; a too-long label and check box title are
// measured wider than their frames; a scroll view can show its whole document.
TEST_F(Render, ScaleMeasuresAndWholeDocuments) {
    // Borderless, so no window title joins the three texts counted below.
    auto window = Window::make(make_rect(0, 0, 200, 160), style_mask::borderless);
    View content = window->content_view();
    TextField fits = TextField::label("Kz");
    fits.set_frame(make_rect(10, 130, 100, 20));
    fits.set_font(Font::system(12.0));
    content.add_subview(fits);

    // Shows 100 of the document's 400 points, which leaves 300 hidden.
    auto scroll = ScrollView::make(make_rect(0, 20, 200, 100));
    auto document = View::make(make_rect(0, 0, 180, 400));
    TextField wide = TextField::label("Неиспользуемые зависимости");
    // Near the top of an unflipped document, so it is out of sight until scrolled to; its 60
    // points are far too few for the text.
    wide.set_frame(make_rect(10, 380, 60, 18));
    wide.set_font(Font::bold_system(12.0));
    document->add_subview(wide);
    auto box = Button::make(make_rect(10, 10, 60, 24));
    box->set_button_type(button_type::check_box);
    box->set_title("Остановленные containers");
    document->add_subview(box.get());
    scroll->set_document_view(document.get());
    content.add_subview(scroll.get());

    const auto path = std::filesystem::temp_directory_path() / ("kuzo-render-2x-" + std::to_string(getpid()) + ".png");
    // The label must be second in this list too, although the visible part of the document does
    // not reach it.
    auto plain = standin::render_window_png(window.raw(), path, {.scale = 2.0});
    ASSERT_TRUE(plain.has_value()) << plain.error().message();
    EXPECT_EQ(plain->width, 400);
    EXPECT_EQ(plain->height, 320);

    // Writes over the first picture, so one removal at the end is enough.
    auto whole = standin::render_window_png(window.raw(), path, {.scale = 1.0, .whole_documents = true});
    ASSERT_TRUE(whole.has_value()) << whole.error().message();
    EXPECT_EQ(whole->width, 200);
    // The picture grows by the hidden part of the document, 400 - 100 = 300.
    EXPECT_EQ(whole->height, 160 + 300);
    // Stops before the indexing below. The texts follow the view tree: the label that fits, the
    // wide label, the check box.
    ASSERT_EQ(whole->texts.size(), 3u);
    EXPECT_EQ(whole->texts[0].text, "Kz");
    EXPECT_LT(whole->texts[0].text_width, whole->texts[0].available_width);
    EXPECT_TRUE(whole->texts[1].is_label);
    EXPECT_GT(whole->texts[1].text_width, 150.0);
    EXPECT_EQ(whole->texts[1].available_width, 60.0);
    EXPECT_TRUE(whole->texts[2].is_check_box);
    // Only the shortfall is checked, as a check box's title does not get the whole frame the way a
    // label does.
    EXPECT_GT(whole->texts[2].text_width, whole->texts[2].available_width + 100.0);
    // Widths do not depend on the scale.
    EXPECT_DOUBLE_EQ(plain->texts[1].text_width, whole->texts[1].text_width);
    std::filesystem::remove(path);
}

}  // namespace
