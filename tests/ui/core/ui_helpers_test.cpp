// Commodore font text, the canvas display hooks and the dialog helpers.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cstdlib>
#include <string>

#include "framework/core/lib.h"
#include "ui/core/cbmfont.h"
#include "ui/window/kbd.h"
#include "ui/core/ui.h"
#include "ui/core/okra_gtk3.h"
#include "video/canvas/video.h"

namespace {

// UTF-8 of one private-use code point.
std::string pua(unsigned int cp)
{
    // The lead byte 0xee is fixed, so this holds for U+E000 to U+EFFF only. The other two bytes
    // carry six bits each: 0xe24d gives (0xe24d >> 6) & 0x3f = 0x09 and a low part of 0x0d, hence
    // ee 89 8d.
    std::string s;
    s += (char)0xee;
    s += (char)(0x80 + ((cp >> 6) & 0x3f));
    s += (char)(0x80 + (cp & 0x3f));
    return s;
}

// Takes over a string the converters allocated: the text is copied before lib_free releases the
// original, so the caller has nothing to free. The pointer must not be null, as std::string cannot
// be built from one.
std::string take(char *s)
{
    std::string copy = s;
    lib_free(s);
    return copy;
}

struct FontCase {
    const char *what;
    // A plain function pointer, so the lambdas in the table cannot capture; each one fixes its own
    // reverse and charset arguments instead.
    char *(*convert)(const unsigned char *);
    // Handed over through c_str(), so the converter sees text ended by a zero byte and a case
    // cannot hold code 0 itself.
    std::string input;
    std::string want;
};

TEST(CbmFont, CodesMapToThePrivateUseGlyphs)
{
    using u = const unsigned char *;
    // The first three cases spell out the bytes, so pua() is not the only source of expected
    // values. For code $41 they are U+E041 plain, U+E241 reversed and U+E141 in lower case. The
    // control code $0d goes the other way round: it maps to U+E24D plain and to U+E04D reversed.
    const FontCase cases[] = {
        {"C64 Pro PETSCII A", [](u t) { return okra_gtk3_petscii_to_utf8_c64pro(t, 0, 0); }, "\x41",
         "\xee\x81\x81"},
        {"C64 Pro reversed A", [](u t) { return okra_gtk3_petscii_to_utf8_c64pro(t, 1, 0); },
         "\x41", "\xee\x89\x81"},
        {"C64 Pro lower A", [](u t) { return okra_gtk3_petscii_to_utf8_c64pro(t, 0, 1); }, "\x41",
         "\xee\x85\x81"},
        {"C64 Pro return", [](u t) { return okra_gtk3_petscii_to_utf8_c64pro_upper(t, 0); }, "\x0d",
         pua(0xe24d)},
        {"C64 Pro reversed return", [](u t) { return okra_gtk3_petscii_to_utf8_c64pro_upper(t, 1); },
         "\x0d", pua(0xe04d)},
        {"C64 Pro $85", [](u t) { return okra_gtk3_petscii_to_utf8_c64pro(t, 0, 0); }, "\x85",
         pua(0xe265)},
        {"C64 Pro screen 1", [](u t) { return okra_gtk3_scrcode_to_utf8_c64pro(t, 0, 0); }, "\x01",
         pua(0xe041)},
        {"C64 Pro screen $FF", [](u t) { return okra_gtk3_scrcode_to_utf8_c64pro_upper(t, 0); },
         "\xff", pua(0xe0bf)},
        {"PET Me 64 screen 1", [](u t) { return okra_gtk3_scrcode_to_utf8_petme64(t, 0, 0); }, "\x01",
         pua(0xe001)},
        {"PET Me lower screen 1", [](u t) { return okra_gtk3_scrcode_to_utf8_petme(t, 0, 1); },
         "\x01", pua(0xe301)},
        {"PET Me upper screen 1", [](u t) { return okra_gtk3_scrcode_to_utf8_petme_upper(t, 0); },
         "\x01", pua(0xe001)},
        {"PET Me 64 control then A",
         [](u t) { return okra_gtk3_petscii_to_utf8_petme64(t, 0, 0); }, "\x0d\x41",
         pua(0xe08d) + pua(0xe001)},
        {"PET Me PETSCII A", [](u t) { return okra_gtk3_petscii_to_utf8_petme_upper(t, 0); }, "\x41",
         pua(0xe201)},
        {"empty", [](u t) { return okra_gtk3_petscii_to_utf8_petme64_upper(t, 0); }, "", ""},
    };
    for (const FontCase &c : cases) {
        EXPECT_EQ(take(c.convert(reinterpret_cast<const unsigned char *>(c.input.c_str()))), c.want)
            << c.what;
    }
}

TEST(CanvasDisplayHooks, ValuesAreClampedIntoTheRenderConfiguration)
{
    video_canvas_t *canvas = video_canvas_new();
    video_render_config_t *c = canvas->render_config;
    // Pairs each hook with the field it must write. The field pointers lead into the canvas's own
    // configuration, so the checks all come before the canvas is destroyed.
    struct {
        int (*hook)(int, video_canvas_t *);
        int *field;
        int value;
        int stored;
    } cases[] = {
        {video_arch_set_gl_filter, &c->gl_filter, 5, 2},
        {video_arch_set_gl_filter, &c->gl_filter, -1, 0},
        {video_arch_set_gl_filter, &c->gl_filter, 1, 1},
        {video_arch_set_flip_x, &c->flip_x, 2, 1},
        {video_arch_set_flip_y, &c->flip_y, -3, 0},
        {video_arch_set_rotate, &c->rotate, 1, 1},
        {video_arch_set_vsync, &c->vsync, 7, 1},
        {video_arch_set_aspect_mode, &c->aspect_mode, 2, 2},
    };
    for (const auto &k : cases) {
        // A value out of range is no error: the hook still answers 0 and stores the nearest
        // allowed value, so filter 5 becomes 2 and -1 becomes 0.
        EXPECT_EQ(k.hook(k.value, canvas), 0);
        EXPECT_EQ(*k.field, k.stored) << "value " << k.value;
    }
    EXPECT_EQ(video_arch_set_aspect_ratio(canvas, 1.25), 0);
    EXPECT_DOUBLE_EQ(c->aspect_ratio, 1.25);
    video_canvas_destroy(canvas);
    video_canvas_delete(canvas);
}

TEST(DialogHelpers, IntegerTextNeedsTheWholeTextToBeANumber)
{
    // The prefix picks the base, as in C: "0x10" is 16 and "017" is 1 * 8 + 7 = 15. One trailing
    // character is enough to refuse the text, even the blank in "7 ".
    struct {
        const char *text;
        bool valid;
        long value;
    } cases[] = {{"0x10", true, 16}, {"12a", false, 0}, {"017", true, 15}, {"-5", true, -5},
                 {"", false, 0}, {"7 ", false, 0}};
    for (const auto &c : cases) {
        long v = 0;
        EXPECT_EQ(okra_gtk3_parse_int(c.text, &v), c.valid) << c.text;
        // The number is compared for accepted text only; what a refused one leaves in v is not
        // part of the test.
        if (c.valid) {
            EXPECT_EQ(v, c.value) << c.text;
        }
    }
}

// Counts by dispatched button number: 0 to 2 for the buttons, 3 and 4 for the wheel. It lives
// outside the test because callbacks without captures can reach only static data.
int buttons_seen[5];

TEST(HostMouse, ButtonsAndWheelStepsReachTheirCallbacks)
{
    // The slots run left, right, middle, while the dispatched numbers run left, middle, right;
    // that is why the second callback counts in [2] and the third in [1]. Static storage keeps the
    // table valid after the test returns.
    static const mouse_func_t funcs = {
        [](int p) { buttons_seen[0] += p ? 1 : -1; }, [](int p) { buttons_seen[2] += p ? 1 : -1; },
        [](int p) { buttons_seen[1] += p ? 1 : -1; }, [](int p) { buttons_seen[3] += p; },
        [](int p) { buttons_seen[4] += p; }};
    ASSERT_EQ(mousedrv_resources_init(&funcs), 0);
    // GTK's buttons 1, 2, 3 are dispatched as 0 left, 1 middle, 2 right; 3 and 4 the wheel.
    for (int b : {0, 1, 2, 3, 4, 3}) {
        mousedrv_button_dispatch(b, 1);
    }
    mousedrv_button_dispatch(0, 0);
    mousedrv_button_dispatch(7, 1);  // logged and ignored
    // One press and one release cancel out: +1 - 1 = 0. The other two buttons are never released
    // and stay at 1.
    EXPECT_EQ(buttons_seen[0], 0);
    EXPECT_EQ(buttons_seen[1], 1);
    EXPECT_EQ(buttons_seen[2], 1);
    // The wheel callbacks add p itself, and step 3 is dispatched twice in the list above.
    EXPECT_EQ(buttons_seen[3], 2);
    EXPECT_EQ(buttons_seen[4], 1);
}

TEST(HostKeys, NamesAreTheToolkitsAndTheKeypadSetSkipsFive)
{
    EXPECT_EQ(kbd_keyval_from_name("Return"), 0xff0d);
    EXPECT_EQ(kbd_keyval_from_name("KP_Separator"), 0xffac);
    EXPECT_EQ(kbd_keyval_from_name("NoSuchKey"), -1);
    EXPECT_STREQ(kbd_keyval_name(0xffe1), "Shift_L");
    // A keymap dump names keys without a name of their own by their character;
    // the name must read back as the same key, also where the character has
    // an older key of its own (U+2202 is partialderivative, U+20A0 a key
    // without any name).
    for (int keyval : {0x1000db3, 0x101f600, 0x1002202, 0x10020a0}) {
        EXPECT_EQ(kbd_keyval_from_name(kbd_keyval_name(keyval)), keyval) << kbd_keyval_name(keyval);
    }
    // The U+ form needs at least one digit after it, and hexadecimal digits only.
    EXPECT_EQ(kbd_keyval_from_name("U+"), -1);
    EXPECT_EQ(kbd_keyval_from_name("U+12G"), -1);
    int pad[11] = {};
    kbd_numpad_keyvals_init(pad);
    EXPECT_EQ(pad[0], 0xffb0);
    EXPECT_EQ(pad[4], 0xffb4);
    // From here on the index is no longer the digit: leaving out KP_5 moves KP_6 into slot 5, so
    // the decimal point lands in slot 9 and Enter in slot 10.
    EXPECT_EQ(pad[5], 0xffb6) << "KP_5 is not part of the set";
    EXPECT_EQ(pad[9], 0xffae);
    EXPECT_EQ(pad[10], 0xff8d);
}

TEST(EventPlayback, AskingForAFileAnswersNoFile)
{
    EXPECT_EQ(ui_get_file("Attach %s", "disk"), nullptr);
}

class WidgetHelpers : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Without DISPLAY the toolkit is not even tried. gtk_init_check reports failure where
        // gtk_init would end the whole test program, and a skip in SetUp keeps the test body from
        // running.
        if (getenv("DISPLAY") == nullptr || !gtk_init_check(nullptr, nullptr)) {
            GTEST_SKIP() << "no display";
        }
    }
};

TEST_F(WidgetHelpers, GridSpacingDefaultsAndFilterNames)
{
    // A negative spacing asks for the default, 16 between columns and 8 between rows, whereas 0 is
    // a real value and must stay 0.
    GtkWidget *g = okra_gtk3_grid_new_spaced(-1, -1);
    EXPECT_EQ(gtk_grid_get_column_spacing(GTK_GRID(g)), 16u);
    EXPECT_EQ(gtk_grid_get_row_spacing(GTK_GRID(g)), 8u);
    gtk_widget_destroy(g);
    g = okra_gtk3_grid_new_spaced(0, 0);
    EXPECT_EQ(gtk_grid_get_column_spacing(GTK_GRID(g)), 0u);
    EXPECT_EQ(gtk_grid_get_row_spacing(GTK_GRID(g)), 0u);
    gtk_widget_destroy(g);

    const char *carts[] = {"*.crt", "*.prg", nullptr};
    GtkFileFilter *f = okra_gtk3_file_filter_new("Cartridge images", carts, TRUE);
    // A new filter has only a floating reference. Sinking it makes the reference the test's own,
    // so the unref below releases the filter.
    g_object_ref_sink(f);
    EXPECT_STREQ(gtk_file_filter_get_name(f), "Cartridge images (*.crt;*.prg)");
    g_object_unref(f);
    const char *all[] = {"*", nullptr};
    f = okra_gtk3_file_filter_new("All files", all, TRUE);
    g_object_ref_sink(f);
    EXPECT_STREQ(gtk_file_filter_get_name(f), "All files (*)");
    g_object_unref(f);
    // With FALSE the patterns are left out of the name, though the same list is passed.
    f = okra_gtk3_file_filter_new("Disks", carts, FALSE);
    g_object_ref_sink(f);
    EXPECT_STREQ(gtk_file_filter_get_name(f), "Disks");
    g_object_unref(f);
}

int custom_seen = -1;

TEST_F(WidgetHelpers, PopupRowWithCustomHandlerCallsItWithTheRowsId)
{
    // The second number picks the kind of row: 0 a plain item, 1 a check item, 4 a separator, and
    // -1 ends the table without adding a child.
    static const okra_gtk3_menu_item_t rows[] = {
        {"Custom", 0, 5, [](int id) { custom_seen = id; }, nullptr},
        {nullptr, 4, 0, nullptr, nullptr},
        {"Check", 1, 0, nullptr, nullptr},
        {nullptr, -1, 0, nullptr, nullptr},
    };
    GtkWidget *menu = okra_gtk3_menu_new_from_items(rows);
    GtkWidget *first = okra_gtk3_container_get_nth_child(GTK_CONTAINER(menu), 0);
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(GTK_IS_SEPARATOR_MENU_ITEM(okra_gtk3_container_get_nth_child(GTK_CONTAINER(menu), 1)));
    EXPECT_TRUE(GTK_IS_CHECK_MENU_ITEM(okra_gtk3_container_get_nth_child(GTK_CONTAINER(menu), 2)));
    EXPECT_EQ(okra_gtk3_container_get_nth_child(GTK_CONTAINER(menu), 3), nullptr);
    gtk_menu_item_activate(GTK_MENU_ITEM(first));
    EXPECT_EQ(custom_seen, 5);
    gtk_widget_destroy(menu);

    // An ampersand starts an entity in Pango markup, so a title put into markup unescaped would
    // not come out as written.
    GtkWidget *grid = okra_gtk3_grid_new_spaced_with_label(-1, -1, "Title & more", 0);
    GtkWidget *label = gtk_grid_get_child_at(GTK_GRID(grid), 0, 0);
    ASSERT_TRUE(GTK_IS_LABEL(label));
    EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(label)), "Title & more");
    okra_gtk3_grid_set_title_margin_bottom(grid, 7);
    EXPECT_EQ(gtk_widget_get_margin_bottom(label), 7);
    gtk_widget_destroy(grid);

    const okra_gtk3_combo_entry_int_t combo[] = {{"a", 3}, {"b", 9}, {nullptr, -1}};
    EXPECT_EQ(okra_gtk3_combo_entry_int_get_index(combo, 9), 1);
    // An id not in the table gives -1; the search ends at the entry with the null name.
    EXPECT_EQ(okra_gtk3_combo_entry_int_get_index(combo, 4), -1);
}

}  // namespace
