#include "tray/ui/settings_window.hpp"

#include <fmt/core.h>

#include <cstdio>
#include <string>

#include "appkit/objects.hpp"
#include "tray/config/config.hpp"
#include "tray/actions.hpp"
#include "tray/ui/widgets.hpp"

namespace kuzo::tray::ui {
namespace {

using appkit::CGFloat;
using appkit::NSInteger;
using config::settings::Days;
using config::settings::Settings;
using palette::color;

// ---- look ------------------------------------------------------------------

constexpr CGFloat heading_min_height = 24;
constexpr CGFloat check_box_height = 24;
constexpr CGFloat note_height = 22;
constexpr CGFloat action_button_height = 34;

// ---- widget builders ---------------------------------------------------------
// Each adds its control to `parent` and drops its own reference, so the
// parent keeps the control alive.

appkit::TextField make_label(appkit::View parent, std::string_view text, CGFloat x, CGFloat y, CGFloat width,
                             CGFloat height) {
    const LabelStyle style =
        height >= heading_min_height ? LabelStyle{16, true} : LabelStyle{12.5, false, TextTone::body};
    const appkit::TextField made = label(parent, text, appkit::make_rect(x, y, width, height), style);
    made.set_draws_background(false);
    return made;
}

// As wide as the platform's font needs for the label's text, at its place and height; returns the width.
CGFloat fit_width(appkit::TextField made) {
    const appkit::NSRect frame = made.frame();
    made.size_to_fit();
    const CGFloat width = made.frame().size.width;
    made.set_frame(appkit::make_rect(frame.origin.x, frame.origin.y, width, frame.size.height));
    return width;
}

// The width the day rows' "старше" takes in the platform's font.
CGFloat age_word_width() {
    const appkit::TextField word = appkit::TextField::label("старше");
    word.set_font(appkit::Font::system(12.5));
    word.size_to_fit();
    return word.frame().size.width;
}

void make_checkbox(appkit::View parent, id target, const SettingsRow& row, bool checked) {
    const std::string_view title = row.text;
    const CGFloat x = row.x, y = row.y, width = row.width;
    const auto box = appkit::Button::make(appkit::make_rect(x, y, width, check_box_height));
    box->set_button_type(appkit::button_type::check_box);
    box->set_title(title);
    box->set_tag(row.tag);
    box->set_action(selector(Action::toggle_setting));
    box->set_target(target);
    box->set_content_tint_color(color(palette::accent(row.acts ? 1.0 : 0.7)));
    box->set_wants_layer(true);
    box->set_state(checked ? appkit::control_state::on : appkit::control_state::off);
    box->set_enabled(row.acts);
    box->set_attributed_title(
        *appkit::AttributedString::with_color(title, color(row.acts ? palette::text : palette::text_muted)));
    parent.add_subview(*box);
}

void make_locked_checkbox(appkit::View parent, std::string_view title, CGFloat x, CGFloat y, CGFloat width) {
    const auto box = appkit::Button::make(appkit::make_rect(x, y, width, check_box_height));
    box->set_button_type(appkit::button_type::check_box);
    box->set_title(title);
    box->set_content_tint_color(color(palette::accent(0.7)));
    box->set_state(appkit::control_state::on);
    box->set_enabled(false);
    box->set_attributed_title(*appkit::AttributedString::with_color(title, color(palette::text_muted)));
    parent.add_subview(*box);
}

appkit::Retained<appkit::TextField> make_age_field(appkit::View parent, id target, const SettingsRow& row, Days value) {
    const CGFloat x = row.x, y = row.y;
    // "старше" as wide as its text. A row's own caption keeps its width, which ends where a
    // 50-point "старше" of the rows above would, and its field lines up with theirs.
    const appkit::TextField caption =
        make_label(parent, row.text.empty() ? "старше" : row.text, x, y + 2, row.text.empty() ? 50 : row.width, 20);
    const CGFloat field_x = row.text.empty() ? x + fit_width(caption) + 2 : x + row.width - 50 + age_word_width() + 2;

    const auto field = appkit::TextField::make(appkit::make_rect(field_x, y, 55, 24));
    field->set_string_value(std::to_string(value));
    field->set_tag(row.tag);
    field->set_action(selector(Action::age_changed));
    field->set_target(target);
    // Tab, a click elsewhere: what was typed is stored then too.
    field->set_sends_action_on_end_editing(true);
    field->set_enabled(row.acts);
    field->set_editable(row.acts);
    field->set_text_color(color(row.acts ? palette::text : palette::text_muted));
    field->set_background_color(color(palette::field_background));
    field->set_draws_background(true);
    field->set_bezeled(true);
    field->set_wants_layer(true);
    const appkit::Layer layer = field->layer();
    layer.set_border_color(color(palette::accent(0.6)));
    layer.set_border_width(1.0);
    layer.set_corner_radius(7.0);
    parent.add_subview(*field);

    fit_width(make_label(parent, "дней", field_x + 62, y + 2, 40, 20));
    return field;
}

void build_row(appkit::View document, id target, const SettingsRow& row, Settings& settings,
               std::vector<appkit::Retained<appkit::TextField>>& day_fields) {
    switch (row.kind) {
        case SettingsRowKind::heading: make_label(document, row.text, row.x, row.y, row.width, 26); break;
        case SettingsRowKind::check_box: make_checkbox(document, target, row, row.flag(settings)); break;
        case SettingsRowKind::locked_check_box:
            make_locked_checkbox(document, row.text, row.x, row.y, row.width);
            break;
        case SettingsRowKind::day_count:
            day_fields.push_back(make_age_field(document, target, row, row.days(settings)));
            break;
        case SettingsRowKind::note: make_label(document, row.text, row.x, row.y, row.width, note_height); break;
        case SettingsRowKind::aside:
            label(document, row.text, appkit::make_rect(row.x, row.y, row.width, 20), {11.5, false, TextTone::muted})
                .set_draws_background(false);
            break;
    }
}

appkit::Retained<appkit::Window> make_settings_window(id target,
                                                      std::vector<appkit::Retained<appkit::TextField>>& day_fields,
                                                      appkit::Retained<appkit::TextField>& hint) {
    // A file that cannot be loaded is shown as the defaults, without a word;
    // the next click reports it.
    Settings settings = config::load().value_or(config::settings::default_settings());
    auto window =
        appkit::Window::make(appkit::make_rect(0, 0, 720, 760),
                             appkit::style_mask::titled | appkit::style_mask::closable |
                                 appkit::style_mask::miniaturizable | appkit::style_mask::full_size_content_view,
                             appkit::backing_store::buffered, false);
    window->set_released_when_closed(false);
    window->set_title(settings_window_title);
    window->set_opaque(false);
    window->set_background_color(color(palette::window_background));
    window->set_titlebar_appears_transparent(true);
    window->set_movable_by_window_background(true);
    window->center();
    const appkit::View content = window->content_view();

    const auto scroll = appkit::ScrollView::make(appkit::make_rect(0, 48, 720, 712));
    scroll->set_has_vertical_scroller(true);
    scroll->set_autohides_scrollers(true);
    scroll->set_draws_background(false);

    constexpr CGFloat document_height = 1700;
    const auto document = appkit::View::make(appkit::make_rect(0, 0, 700, document_height));
    document->set_wants_layer(true);
    document->layer().set_background_color(color(palette::document_background));
    for (const SettingsRow& row : settings_rows()) build_row(*document, target, row, settings, day_fields);

    scroll->set_document_view(*document);
    content.add_subview(*scroll);
    // AppKit first shows the document's origin, which in an unflipped view is
    // its bottom (the Docker rows); the window opens on its first section.
    document->scroll_point(appkit::NSPoint{0, document_height - scroll->content_size().height});

    button(content, target, appkit::make_rect(18, 8, 130, action_button_height), "По умолчанию",
           selector(Action::reset_defaults));
    button(content, target, appkit::make_rect(570, 8, 130, action_button_height), "Закрыть",
           selector(Action::close_settings));
    // Between the buttons: empty until a day field's text is refused.
    const appkit::TextField shown_hint =
        label(content, "", appkit::make_rect(160, 15, 400, 20), {11.5, false, TextTone::muted});
    shown_hint.set_draws_background(false);
    hint = appkit::Retained<appkit::TextField>::retain(shown_hint);
    // Its close button asks the controller first (windowShouldClose:).
    window->set_delegate(target);
    return window;
}

void report(const char* what, const Error& error) {
    fmt::print(stderr, "{}{}\n", what, error.message());
    std::fflush(stderr);
}

// Loads, lets `change` edit the settings, saves; failures are reported and
// nothing is stored after a failed load.
template <typename Change>
void update_settings(const std::function<void()>& changed, Change&& change) {
    auto settings = config::load();
    if (!settings) {
        report("settings load failed: ", settings.error());
        return;
    }
    change(*settings);
    if (auto saved = config::save(*settings); !saved) {
        report("settings save failed: ", saved.error());
        return;
    }
    if (changed) changed();
}

}  // namespace

void SettingsWindow::open() {
    if (!window_) {
        day_fields_.clear();
        hint_ = {};
    }
    open_once(window_, [this] {
        std::vector<appkit::Retained<appkit::TextField>> fields;
        auto window = make_settings_window(target_, fields, hint_);
        for (auto& field : fields) {
            std::string shown = field->string_value();
            day_fields_.push_back({std::move(field), std::move(shown)});
        }
        return window;
    });
}

void SettingsWindow::will_close() {
    // Only what was typed and not yet stored: a file that cannot be read is not reported at
    // every close.
    for (const DayField& day : day_fields_) {
        if (day.field->string_value() != day.shown) store_day_field(*day.field);
    }
}

void SettingsWindow::close() {
    will_close();
    drop();
}

void SettingsWindow::drop() {
    close_only(window_);
    day_fields_.clear();
    hint_ = {};
}

void SettingsWindow::toggle(id check_box) {
    if (check_box == nullptr) return;
    const appkit::Button box(check_box);
    const NSInteger tag = box.tag();
    const bool on = box.state() == appkit::control_state::on;
    update_settings(changed_, [&](Settings& settings) {
        if (bool* field = check_box_field(settings, tag)) *field = on;
    });
}

void SettingsWindow::age_changed(id field) {
    if (field == nullptr) return;
    store_day_field(appkit::TextField(field));
}

void SettingsWindow::store_day_field(appkit::TextField field) {
    const SettingsRow* row = settings_row(SettingsRowKind::day_count, field.tag());
    if (row == nullptr || !row->acts) return;
    const std::string text = field.string_value();
    const auto value = day_count_value(*row, text);
    auto settings = config::load();
    if (!settings) {
        report("settings load failed: ", settings.error());
        return;
    }
    Days& stored = row->days(*settings);
    const auto show = [&](Days days) {
        const std::string text_now = std::to_string(days);
        if (text != text_now) field.set_string_value(text_now);
        for (DayField& day : day_fields_) {
            if (day.field->get() == field.get()) day.shown = text_now;
        }
    };
    if (!value) {
        // Nothing is stored: an empty field or a slip of the keyboard must not make the
        // next run delete what was written a moment ago.
        show(stored);
        if (hint_) hint_->set_string_value(day_count_hint(*row));
        return;
    }
    if (hint_) hint_->set_string_value("");
    show(*value);
    // Editing that ends without a change (a close, a Tab through) writes nothing.
    if (stored == *value) return;
    stored = *value;
    if (auto saved = config::save(*settings); !saved) {
        report("settings save failed: ", saved.error());
        return;
    }
    if (changed_) changed_();
}

void SettingsWindow::reset_defaults() {
    if (auto saved = config::save(config::settings::default_settings()); !saved) {
        report("settings save failed: ", saved.error());
        return;
    }
    // What the fields held before goes with the rest.
    drop();
    open();
    if (changed_) changed_();
}

}  // namespace kuzo::tray::ui
