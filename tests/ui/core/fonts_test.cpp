// The Commodore fonts built from the drawn glyphs, and their registration.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fontconfig/fontconfig.h>
#include <gtk/gtk.h>
#include <pango/pangocairo.h>
#include <vte/vte.h>

#include <filesystem>
#include <string>

#include "support/test_support.h"
#include "ui/window_support.h"

namespace {

const std::string common_dir()
{
    return std::filesystem::path(OKRA_BINARY).parent_path().string() + "/common";
}

TEST(Fonts, EveryFontHasItsFamilyThePrivateUseGlyphsAndAscii)
{
    struct {
        const char *file;
        const char *family;
    } fonts[] = {
        {"C64_Pro_Mono-STYLE.ttf", "C64 Pro Mono"}, {"PetMe.ttf", "PET Me"},
        {"PetMe2X.ttf", "PET Me 2X"},               {"PetMe2Y.ttf", "PET Me 2Y"},
        {"PetMe64.ttf", "PET Me 64"},               {"PetMe642Y.ttf", "PET Me 64 2Y"},
        {"PetMe128.ttf", "PET Me 128"},             {"PetMe1282Y.ttf", "PET Me 128 2Y"},
    };
    for (const auto &f : fonts) {
        std::string path = common_dir() + "/" + f.file;
        std::string family = okra_window::sh("fc-query -f '%{family}' '" + path + "'");
        EXPECT_EQ(family, f.family) << path;
        // U+E000 to U+E3FF: four full pages of the charset.
        std::string charset = okra_window::sh("fc-query -f '%{charset}' '" + path + "'");
        EXPECT_NE(charset.find("e000-e3ff"), std::string::npos) << f.file << ": " << charset;
        // Printable ASCII, which a terminal measures its cells by.
        EXPECT_EQ(charset.rfind("20-7e", 0), 0u) << f.file << ": " << charset;
    }
}

// The monitor console in its factory font: the terminal's cells are as wide
// as the font's glyphs, so text and Commodore glyphs both fill one cell.
TEST(Fonts, MonitorConsoleCellsAreAsWideAsTheFontsGlyphs)
{
    if (!okra_window::have_display()) {
        GTEST_SKIP() << "no X display";
    }
    okra_window::start_toolkit();
    std::string path = common_dir() + "/C64_Pro_Mono-STYLE.ttf";
    ASSERT_TRUE(FcConfigAppFontAddFile(FcConfigGetCurrent(),
                                       reinterpret_cast<const FcChar8 *>(path.c_str())));
    pango_cairo_font_map_set_default(nullptr);
    GtkWidget *window = gtk_offscreen_window_new();
    GtkWidget *terminal = vte_terminal_new();
    gtk_container_add(GTK_CONTAINER(window), terminal);
    PangoFontDescription *font = pango_font_description_from_string("C64 Pro Mono Regular 9");
    vte_terminal_set_font(VTE_TERMINAL(terminal), font);
    gtk_widget_show_all(window);
    // A glyph of the Commodore set (U+E041, the upper set's "A") and a line
    // of ASCII as the console prints them.
    for (const char *text : {"\xee\x81\x81", "(C:$e5cf) "}) {
        PangoLayout *layout = gtk_widget_create_pango_layout(terminal, text);
        pango_layout_set_font_description(layout, font);
        int width = 0, height = 0;
        pango_layout_get_pixel_size(layout, &width, &height);
        long cells = g_utf8_strlen(text, -1);
        EXPECT_EQ(vte_terminal_get_char_width(VTE_TERMINAL(terminal)) * cells, width) << text;
        g_object_unref(layout);
    }
    pango_font_description_free(font);
    gtk_widget_destroy(window);
}

TEST(Fonts, AMissingFontIsReportedAndTheWindowStillOpens)
{
    if (!okra_window::have_display()) {
        GTEST_SKIP() << "no X display";
    }
    // A copy of the program whose data folder lacks the last font of the table.
    std::string dir = okra_test::make_temp_dir("nofont");
    std::filesystem::create_directories(dir + "/common");
    std::filesystem::copy_file(OKRA_BINARY, dir + "/okra");
    for (const auto &e : std::filesystem::directory_iterator(common_dir())) {
        if (e.path().filename() != "PetMe.ttf") {
            std::filesystem::copy_file(e.path(), dir + "/common/" + e.path().filename().string());
        }
    }
    std::string log = dir + "/log.txt";
    std::string cmd = "cd '" + dir + "' && GSETTINGS_BACKEND=memory NO_AT_BRIDGE=1 timeout 20 ./okra"
                      " -default -directory '" + okra_test::testdata("roms")
                      + "' -windowxpos 900 -windowypos 750 +VICIIdsize -limitcycles 2000000 > '"
                      + log + "' 2>&1";
    okra_window::sh(cmd);
    std::string out = okra_test::read_file(log);
    EXPECT_NE(out.find("registered '" + dir + "/common/PetMe64.ttf'."), std::string::npos) << out;
    EXPECT_NE(out.find("failed to find resource data 'PetMe.ttf'."), std::string::npos) << out;
    EXPECT_NE(out.find("failed to register CBM font."), std::string::npos) << out;
    EXPECT_NE(out.find("Chip 'VICII' using GTK3 backend 'OpenGL'."), std::string::npos) << out;
}

}  // namespace
