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

std::uint32_t big_endian(const std::vector<unsigned char>& bytes, std::size_t at) {
    return (std::uint32_t{bytes[at]} << 24) | (std::uint32_t{bytes[at + 1]} << 16) |
           (std::uint32_t{bytes[at + 2]} << 8) | std::uint32_t{bytes[at + 3]};
}

using Render = StandinTest;

TEST_F(Render, SmallWindowWithCyrillicTextBecomesAPngOfItsSize) {
    auto window = Window::make(make_rect(0, 0, 420, 160), style_mask::titled | style_mask::closable |
                                                              style_mask::full_size_content_view);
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
    caption.set_frame(make_rect(14, 46, 152, 16));
    caption.set_font(Font::bold_system(9.5));
    caption.set_text_color(Color::calibrated(0.56, 0.72, 0.82, 1.0));
    card->add_subview(caption);
    TextField value = TextField::label("3.00 GB");
    value.set_frame(make_rect(14, 12, 152, 30));
    value.set_font(Font::bold_system(22.0));
    value.set_text_color(Color::calibrated(1, 1, 1, 1));
    card->add_subview(value);

    TextField title = TextField::label("Очистка завершена успешно — ёЁ «щ»");
    title.set_frame(make_rect(20, 104, 380, 22));
    title.set_font(Font::system(12.5));
    title.set_text_color(Color::calibrated(1, 1, 1, 1));
    content.add_subview(title);

    auto box = Button::make(make_rect(220, 60, 180, 24));
    box->set_button_type(button_type::check_box);
    box->set_title("Корзина");
    box->set_state(control_state::on);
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

    const auto path = std::filesystem::temp_directory_path() / ("kuzo-render-" + std::to_string(getpid()) + ".png");
    auto stats = standin::render_window_png(window.raw(), path);
    ASSERT_TRUE(stats.has_value()) << stats.error().message();
    EXPECT_EQ(stats->width, 420);
    EXPECT_EQ(stats->height, 160);
    EXPECT_EQ(stats->unknown_glyphs, 0);
    EXPECT_EQ(stats->texts_drawn, 6);  // three labels, two button titles, the window title

    std::ifstream in(path, std::ios::binary);
    std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GT(bytes.size(), 33u);
    const unsigned char signature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    EXPECT_TRUE(std::equal(std::begin(signature), std::end(signature), bytes.begin()));
    EXPECT_EQ(std::string(bytes.begin() + 12, bytes.begin() + 16), "IHDR");
    EXPECT_EQ(big_endian(bytes, 16), 420u);
    EXPECT_EQ(big_endian(bytes, 20), 160u);
    if (std::getenv("KUZO_KEEP_RENDER") == nullptr) {
        std::filesystem::remove(path);
    }
}

TEST_F(Render, UnwritablePathIsAnError) {
    auto window = Window::make(make_rect(0, 0, 10, 10), style_mask::borderless);
    auto result = standin::render_window_png(window.raw(), "/nonexistent-folder/x.png");
    ASSERT_FALSE(result.has_value());
    EXPECT_NE(result.error().message().find("/nonexistent-folder/x.png"), std::string::npos);
    EXPECT_FALSE(standin::render_window_png(nullptr, "/tmp/x.png").has_value());
}

}  // namespace
