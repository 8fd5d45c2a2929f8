#include "world_fixture.hpp"

namespace {

using namespace kuzo::appkit;
using namespace world_fixture;

TEST_F(World, StatusItemClicksCarryTheirEventType) {
    Application::shared().set_activation_policy(activation_policy::accessory);
    EXPECT_EQ(standin::application().activation_policy, activation_policy::accessory);

    auto item = StatusBar::system().status_item(status_item_length::variable);
    Button button = item->button();
    ASSERT_TRUE(button);
    button.set_title("Kz");
    button.set_tool_tip("KUZO Cleaner · Deep macOS Cleanup");
    button.set_target(recorder.get());
    button.set_action("clicked:");

    // Without sendActionOn: only a left mouse up sends the action.
    EXPECT_FALSE(standin::click_status_button(event_type::left_mouse_down));
    // Replaces the default of left mouse up with the two presses. Their mask bits are 2 and 8,
    // which is the 10 read back below.
    button.send_action_on(event_mask::left_mouse_down | event_mask::right_mouse_down);

    const struct {
        NSUInteger type;
        bool sent;
    } cases[] = {{event_type::left_mouse_down, true},
                 {event_type::left_mouse_up, false},
                 {event_type::right_mouse_down, true},
                 {event_type::right_mouse_up, false}};
    // Each press must send and each release must not, so a full click acts once. The log is
    // emptied every round so that calls[0] belongs to the current case.
    for (const auto& c : cases) {
        calls.clear();
        EXPECT_EQ(standin::click_status_button(c.type), c.sent) << c.type;
        if (c.sent) {
            ASSERT_EQ(calls.size(), 1u);
            EXPECT_TRUE(calls[0].had_event);
            // The action passes only its sender; the recorder reads the type from the
            // application's current event, which is how a handler can tell left from right.
            EXPECT_EQ(calls[0].event_type, c.type);
            EXPECT_EQ(calls[0].sender, button.get());
        }
    }
    // The event is current only while its action runs.
    EXPECT_FALSE(Application::shared().current_event());

    auto items = standin::status_items();
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].title, "Kz");
    EXPECT_EQ(items[0].tool_tip, "KUZO Cleaner · Deep macOS Cleanup");
    EXPECT_EQ(items[0].action, "clicked:");
    EXPECT_EQ(items[0].send_action_mask, 10u);
    // The variable length is the constant -1, not a measured width.
    EXPECT_EQ(items[0].length, -1.0);

    // The button sits in the menu bar, so it has a window and a screen position.
    Window bar = button.window();
    ASSERT_TRUE(bar);
    const NSRect on_screen = bar.convert_rect_to_screen(button.frame());
    // Screen coordinates grow upwards, so a place in the menu bar has a large y.
    EXPECT_GT(on_screen.origin.y, 800.0);
    // The window that holds the bar's button must not be counted among the application's own.
    EXPECT_TRUE(standin::all_windows().empty());

    // The item leaves the bar once nobody holds it (the bar's answer was autoreleased).
    item.reset();
    EXPECT_EQ(standin::status_items().size(), 1u);
    standin::drain_autorelease_pool();
    EXPECT_TRUE(standin::status_items().empty());
}

TEST_F(World, StatusItemWithoutButton) {
    // The item is still created but its button is nil, so a click has nothing to reach and reports
    // false.
    standin::set_status_items_without_button(true);
    auto item = StatusBar::system().status_item(status_item_length::variable);
    EXPECT_FALSE(item->button());
    EXPECT_FALSE(standin::click_status_button(event_type::left_mouse_down));
}

// As AppKit does by default, a menu enables each item whose target answers its action,
// whatever setEnabled: said; turned off, setEnabled: decides.
TEST_F(World, MenusEnableTheirItemsThemselvesUntilToldNot) {
    auto menu = Menu::make("Kuzo-Cleaner");
    // One item for each case: the recorder has a chosen: method, has none named unheardOf:, and
    // the third item has no action at all.
    auto answered = MenuItem::make("Старт очистки", sel("chosen:"));
    auto unanswered = MenuItem::make("Стоп", sel("unheardOf:"));
    auto no_action = MenuItem::make("Можно освободить", nullptr);
    for (auto* item : {&answered, &unanswered, &no_action}) {
        (*item)->set_target(recorder.get());
        menu->add_item(item->get());
    }
    // Turns off the one item the menu will enable by itself, so the two modes give opposite
    // answers for every item.
    answered->set_enabled(false);
    // Reads the menu afresh on each call, because the answer changes with the mode.
    const auto enabled = [&] {
        std::vector<bool> out;
        for (const auto& item : standin::menu_info(menu.raw()).items) out.push_back(item.enabled);
        return out;
    };
    EXPECT_EQ(enabled(), (std::vector<bool>{true, false, false}));
    auto item = StatusBar::system().status_item(status_item_length::variable);
    ASSERT_TRUE(menu->pop_up(MenuItem(), NSPoint{0, 0}, item->button()));
    EXPECT_TRUE(standin::choose_menu_item("Старт очистки")) << "setEnabled: NO is not heard";

    menu->set_autoenables_items(false);
    // Now the stored flags count: the first item was set to NO, while the others kept their
    // default of enabled, even the one without an action.
    EXPECT_EQ(enabled(), (std::vector<bool>{false, true, true}));
    // The choice above closed the menu, so it has to be opened again before the next one.
    ASSERT_TRUE(menu->pop_up(MenuItem(), NSPoint{0, 0}, item->button()));
    EXPECT_FALSE(standin::choose_menu_item("Старт очистки"));
}

TEST_F(World, MenuEditingPopupAndChoice) {
    auto menu = Menu::make("Kuzo-Cleaner");
    // Needed for the disabled item below: the recorder answers chosen:, so the menu would
    // otherwise enable it again.
    menu->set_autoenables_items(false);
    auto start = MenuItem::make("Старт очистки", sel("chosen:"));
    auto stop = MenuItem::make("Стоп", sel("stop:"));
    auto quit = MenuItem::make("Выход", sel("chosen:"));
    for (auto* item : {&start, &quit}) {
        (*item)->set_target(recorder.get());
    }
    stop->set_target(recorder.get());
    menu->add_item(start.get());
    menu->add_item(MenuItem::separator());
    menu->add_item(quit.get());
    EXPECT_EQ(menu->index_of_item(stop.get()), -1);
    // Gives index 0 + 1, right after the first item, and moves the separator and the last item
    // down. If the first item were not in the menu, -1 + 1 would put the new one at the top.
    menu->insert_item(stop.get(), menu->index_of_item(start.get()) + 1);
    EXPECT_EQ(menu->index_of_item(stop.get()), 1);
    quit->set_enabled(false);
    // Changed after the item was added; the opened menu must show the new title.
    start->set_title("Пауза");

    auto item = StatusBar::system().status_item(status_item_length::variable);
    // With no menu open there is nothing to report and nothing to choose.
    EXPECT_EQ(standin::popped_up_menu(), std::nullopt);
    EXPECT_FALSE(standin::choose_menu_item("Пауза"));
    ASSERT_TRUE(menu->pop_up(MenuItem(), NSPoint{0, 0}, item->button()));

    auto popup = standin::popped_up_menu();
    ASSERT_TRUE(popup.has_value());
    EXPECT_EQ(popup->view, item->button().get());
    EXPECT_EQ(popup->positioning_item, nullptr);
    EXPECT_EQ(popup->menu.title, "Kuzo-Cleaner");
    ASSERT_EQ(popup->menu.items.size(), 4u);
    EXPECT_EQ(popup->menu.items[0].title, "Пауза");
    EXPECT_EQ(popup->menu.items[1].title, "Стоп");
    EXPECT_EQ(popup->menu.items[1].action, "stop:");
    EXPECT_EQ(popup->menu.items[1].target, recorder.raw());
    EXPECT_TRUE(popup->menu.items[2].separator);
    EXPECT_FALSE(popup->menu.items[3].enabled);

    EXPECT_FALSE(standin::choose_menu_item("Выход"));  // disabled
    // Works without opening the menu again, so the refused choice before it must have left the
    // menu open.
    EXPECT_TRUE(standin::choose_menu_item("Стоп"));
    // A single entry shows that the disabled item sent nothing.
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].action, "stop:");
    EXPECT_EQ(calls[0].sender, stop.raw());
    EXPECT_FALSE(standin::popped_up_menu().has_value());  // choosing closes the menu
    // The last menu stays on record after it has closed, unlike popped_up_menu.
    EXPECT_EQ(standin::last_popped_up_menu()->view, item->button().get());

    ASSERT_TRUE(menu->pop_up(MenuItem(), NSPoint{0, 0}, item->button()));
    // Closing without a choice sends no action, so the count below stays at 1.
    standin::dismiss_menu();
    EXPECT_FALSE(standin::choose_menu_item("Стоп"));
    EXPECT_EQ(calls.size(), 1u);

    menu->remove_item(stop.get());
    EXPECT_EQ(menu->index_of_item(stop.get()), -1);
    EXPECT_EQ(standin::menu_info(menu.raw()).items.size(), 3u);
    // Counts openings, whether they ended in a choice or were dismissed.
    EXPECT_EQ(standin::popup_count(), 2);
}

TEST_F(World, WindowAndViewTreeAreInspectable) {
    auto window = Window::make(make_rect(0, 0, 560, 620), style_mask::borderless);
    // `window` holds its own reference; a window that released itself on close would leave that
    // reference pointing at a dead object.
    window->set_released_when_closed(false);
    window->set_opaque(false);
    window->set_has_shadow(true);
    window->set_alpha_value(0.99);
    window->set_background_color(Color::clear());
    View content = window->content_view();
    content.set_wants_layer(true);
    content.layer().set_background_color(Color::calibrated(0.008, 0.035, 0.055, 0.985));
    content.layer().set_border_color(Color::calibrated(0.08, 0.8, 1.0, 0.58));
    content.layer().set_border_width(1.0);
    content.layer().set_corner_radius(24.0);
    content.layer().set_masks_to_bounds(true);

    TextField title = TextField::label("ОЧИСТКА ЗАВЕРШЕНА");
    title.set_frame(make_rect(28, 532, 390, 34));
    title.set_font(Font::bold_system(22.0));
    title.set_text_color(Color::calibrated(1, 1, 1, 1));
    content.add_subview(title);

    auto box = Button::make(make_rect(30, 100, 260, 24));
    box->set_button_type(button_type::check_box);
    box->set_title("Корзина");
    box->set_tag(1);
    box->set_state(control_state::on);
    box->set_target(recorder.get());
    box->set_action("pressed:");
    box->set_attributed_title(AttributedString::with_color("Корзина", Color::calibrated(0.9, 0.97, 1.0, 1.0)).get());
    content.add_subview(box.get());

    auto field = TextField::make(make_rect(82, 60, 55, 24));
    field->set_string_value("14");
    field->set_tag(1003);
    field->set_target(recorder.get());
    field->set_action("pressed:");
    content.add_subview(field.get());

    auto bar = ProgressIndicator::make(make_rect(292, 10, 235, 12));
    bar->set_indeterminate(false);
    bar->set_max_value(4.0);
    bar->set_double_value(1.0);
    content.add_subview(bar.get());

    // Moves the window from (0, 0) to (440, 140), the middle of a 1440 by 900 screen: (1440 - 560)
    // / 2 and (900 - 620) / 2.
    window->center();
    window->order_front_regardless();

    auto info = standin::window_info(window.raw());
    EXPECT_EQ(info.frame, make_rect(440, 140, 560, 620));
    EXPECT_TRUE(info.visible);
    EXPECT_FALSE(info.opaque);
    EXPECT_FALSE(info.released_when_closed);
    EXPECT_EQ(info.alpha, 0.99);
    EXPECT_EQ(info.background, (Rgba{0, 0, 0, 0}));
    EXPECT_EQ(info.order_front_regardless_calls, 1);
    ASSERT_TRUE(info.content.layer.has_value());
    EXPECT_EQ(info.content.layer->corner_radius, 24.0);
    EXPECT_EQ(info.content.layer->border_color, (Rgba{0.08, 0.8, 1.0, 0.58}));
    EXPECT_TRUE(info.content.layer->masks_to_bounds);

    // Texts come in the order the views were added; the field gives its value, and the progress
    // bar adds nothing.
    EXPECT_EQ(standin::texts(info.content), (std::vector<std::string>{"ОЧИСТКА ЗАВЕРШЕНА", "Корзина", "14"}));
    const auto* label = standin::find_view_with_text(info.content, "ОЧИСТКА ЗАВЕРШЕНА");
    ASSERT_NE(label, nullptr);
    EXPECT_TRUE(label->is_label);
    EXPECT_EQ(label->font, (standin::FontInfo{22.0, true}));
    EXPECT_EQ(label->frame, make_rect(28, 532, 390, 34));
    EXPECT_EQ(label->window, window.raw());

    // Looks for the tag among buttons only, so a view of another kind with the same tag would not
    // match.
    const auto* check = standin::find_view_with_tag(info.content, 1, standin::ViewKind::button);
    ASSERT_NE(check, nullptr);
    EXPECT_EQ(check->attributed_title_color, (Rgba{0.9, 0.97, 1.0, 1.0}));
    EXPECT_EQ(check->state, control_state::on);

    // Pressing a check box flips it before its action runs.
    EXPECT_TRUE(standin::press_button(box.raw()));
    EXPECT_EQ(box->state(), control_state::off);
    box->set_enabled(false);
    // A disabled button refuses the press and sends nothing.
    EXPECT_FALSE(standin::press_button(box.raw()));
    // Entering text also sends the field's action, and the leading blank must not spoil the
    // number.
    EXPECT_TRUE(standin::enter_text(field.raw(), " 30"));
    EXPECT_EQ(field->integer_value(), 30);
    // One action from the check box and one from the field; the refused press added none.
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[1].sender, field.raw());

    const auto bars = standin::find_views(info.content, standin::ViewKind::progress_indicator);
    ASSERT_EQ(bars.size(), 1u);
    EXPECT_FALSE(bars[0]->indeterminate);
    EXPECT_EQ(bars[0]->max_value, 4.0);

    window->order_out();
    window->close();
    // Asked for again because `info` was taken before the window closed.
    EXPECT_EQ(standin::window_info(window.raw()).close_calls, 1);
    EXPECT_EQ(standin::live_count("NSWindow"), 1u);  // not released when closed
}

TEST_F(World, ScrollViewsShowTheDocumentsOriginUntilScrolled) {
    auto scroll = ScrollView::make(make_rect(0, 48, 720, 712));
    auto document = View::make(make_rect(0, 0, 700, 1700));
    auto row = View::make(make_rect(30, 1600, 260, 24));
    document->add_subview(row.get());
    scroll->set_document_view(document.get());
    const auto visible = [&] { return standin::view_info(scroll.raw()).document_visible; };

    // Unflipped: the origin, and so the bottom of the document, comes first.
    EXPECT_EQ(visible(), make_rect(0, 0, 700, 712));
    // The content area is the full frame, 720 wide, while the visible part is limited to the
    // document's 700.
    EXPECT_EQ(scroll->content_size(), (NSSize{720, 712}));
    // 988 is 1700 - 712, the furthest the document can scroll, which shows its top.
    document->scroll_point(NSPoint{0, 988});
    EXPECT_EQ(visible(), make_rect(0, 988, 700, 712));
    // Kept within the document, whoever asks and in whose coordinates.
    document->scroll_point(NSPoint{-5, 5000});
    // The y of 5000 is cut to 988 and the x of -5 to 0.
    EXPECT_EQ(visible(), make_rect(0, 988, 700, 712));
    // The point is in the row's own coordinates: 1600 - 1000 gives 600 in the document. Its x
    // becomes 30 but is cut to 0, as the document is narrower than the scroll view.
    row->scroll_point(NSPoint{0, -1000});
    EXPECT_EQ(visible(), make_rect(0, 600, 700, 712));
    auto window = Window::make(make_rect(0, 0, 720, 760), style_mask::titled);
    // Joining a window must not move the document; the dump still starts at 600.
    window->content_view().add_subview(scroll.get());
    EXPECT_NE(
        standin::window_tree_text(window.raw()).find("NSScrollView (0, 48, 720, 712) visible (0, 600, 700, 712)\n"),
        std::string::npos)
        << standin::window_tree_text(window.raw());
    // A new document starts at its origin again.
    auto other = View::make(make_rect(0, 0, 700, 300));
    scroll->set_document_view(other.get());
    // Shorter than the scroll view, so the visible part is the whole document and not 712 high.
    EXPECT_EQ(visible(), make_rect(0, 0, 700, 300));
}

TEST_F(World, ImagesLoadFromPngFilesOnly) {
    const auto dir = std::filesystem::temp_directory_path() / ("kuzo-appkit-images-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    const auto png = dir / "frame-00.png";
    // Nothing is painted, since only the size and a valid file matter here.
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 68, 34);
    ASSERT_EQ(cairo_surface_write_to_png(surface, png.c_str()), CAIRO_STATUS_SUCCESS);
    cairo_surface_destroy(surface);
    // Has the right ending but holds plain text, so a loader that judged by name alone would
    // accept it.
    const auto not_png = dir / "notes.png";
    {
        std::FILE* f = std::fopen(not_png.c_str(), "w");
        std::fputs("hello", f);
        std::fclose(f);
    }

    auto image = Image::from_file(png.string());
    ASSERT_TRUE(image);
    image->set_template(true);
    EXPECT_EQ(image->size(), (NSSize{68, 34}));
    auto info = standin::image_info(image.raw());
    ASSERT_TRUE(info.has_value());
    EXPECT_EQ(info->path, png.string());
    EXPECT_TRUE(info->is_template);

    // The three refusals are a file that is not a PNG, a missing file and a folder.
    EXPECT_FALSE(Image::from_file(not_png.string()));
    EXPECT_FALSE(Image::from_file((dir / "missing.png").string()));
    EXPECT_FALSE(Image::from_file(dir.string()));
    // Counts attempts, so the three failures are included with the one success.
    EXPECT_EQ(standin::image_loads(), 4);
    // The failed loads must leave no half-made image behind.
    EXPECT_EQ(standin::live_count("NSImage"), 1u);

    auto view = ImageView::make(make_rect(0, 0, 680, 680));
    view->set_image(image.get());
    // Gives up the test's own reference; the view must have retained the image for its path to be
    // readable below.
    image.reset();
    EXPECT_EQ(standin::view_info(view.raw()).image_path, png.string());
    std::filesystem::remove_all(dir);
}

}  // namespace
