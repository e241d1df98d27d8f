// Video driver options. The format's flags say which options apply: 1 audio
// codec, 2 video codec, 4 audio bit rate, 8 video bit rate, 16 half frame rate.
#include "ui/dialogs/uimedia_ffmpeg.h"

#include <string>

#include "framework/settings/resources.h"
#include "ui/widgets/resourcewidgets.h"
#include "ui/core/uithread.h"
#include "video/output/gfxoutput.h"

namespace {

// The options widget shown: a new one is built before the old one goes, so
// the old one's destroy handler clears this only while it is still the one.
struct ffmpeg_state {
    std::string driver;
    // The list is borrowed from the driver and not freed here. It ends at the entry whose name is
    // null, and its indices match the rows of the format combo.
    gfxoutput_format_t *formats;
    GtkWidget *grid, *format, *video_codec, *audio_codec, *video_rate, *audio_rate, *half_rate;
};
ffmpeg_state ff;

void on_grid_destroy(GtkWidget *grid, gpointer)
{
    if (ff.grid == grid) {
        // These pointers refer to children of the grid, which are destroyed with it, so they are
        // dropped together.
        ff = {};
    }
}

// `setting` is a pattern whose %s takes the driver name: "%sVideoCodec" with a driver called ABC
// reads ABCVideoCodec. Emptying the combo and selecting a row can both emit "changed", so the
// caller has to keep on_codec_changed from running meanwhile.
void fill_codecs(GtkWidget *combo, const gfxoutput_codec_t *codecs, const char *setting)
{
    gtk_combo_box_text_remove_all(GTK_COMBO_BOX_TEXT(combo));
    int stored = 0;
    if (resources_get_int_sprintf(setting, &stored, ff.driver.c_str()) < 0) {
        stored = 0;
    }
    // A null codec list leaves the combo empty. Each row's id is the codec number in decimal,
    // which on_codec_changed turns back with atoi.
    for (int i = 0; codecs != nullptr && codecs[i].name != nullptr; i++) {
        gtk_combo_box_text_append(GTK_COMBO_BOX_TEXT(combo), std::to_string(codecs[i].id).c_str(),
                                  codecs[i].name);
    }
    // Row 0 is the fallback, because GTK keeps the current selection when no row has the requested
    // id. With ids 13 and 27, a stored 27 selects the second row, while a stored 99 stays on the
    // first.
    gtk_combo_box_set_active(GTK_COMBO_BOX(combo), 0);
    gtk_combo_box_set_active_id(GTK_COMBO_BOX(combo), std::to_string(stored).c_str());
}

// `index` must be a valid row of ff.formats, and the codec, rate and half rate widgets must exist,
// since each is changed here.
void apply_format(int index)
{
    const gfxoutput_format_t &f = ff.formats[index];
    // Handlers are matched by their user data, 1 for video and 2 for audio, as given when they are
    // connected. Without the block, refilling would store the fallback codec over the user's
    // setting. On the first call, from ffmpeg_widget_create, none is connected yet and nothing
    // matches.
    g_signal_handlers_block_matched(ff.video_codec, G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr,
                                    GINT_TO_POINTER(1));
    g_signal_handlers_block_matched(ff.audio_codec, G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr,
                                    GINT_TO_POINTER(2));
    fill_codecs(ff.video_codec, f.video_codecs, "%sVideoCodec");
    fill_codecs(ff.audio_codec, f.audio_codecs, "%sAudioCodec");
    g_signal_handlers_unblock_matched(ff.video_codec, G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr,
                                      GINT_TO_POINTER(1));
    g_signal_handlers_unblock_matched(ff.audio_codec, G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr,
                                      GINT_TO_POINTER(2));
    // Options that do not apply are greyed out, not hidden. Flags of 7 (1 + 2 + 4) leave both
    // codecs and the audio bit rate usable and grey out the video bit rate and half frame rate.
    gtk_widget_set_sensitive(ff.audio_codec, (f.flags & 1) != 0);
    gtk_widget_set_sensitive(ff.video_codec, (f.flags & 2) != 0);
    gtk_widget_set_sensitive(ff.audio_rate, (f.flags & 4) != 0);
    gtk_widget_set_sensitive(ff.video_rate, (f.flags & 8) != 0);
    gtk_widget_set_sensitive(ff.half_rate, (f.flags & 16) != 0);
}

void on_format_changed(GtkWidget *combo, gpointer)
{
    int index = gtk_combo_box_get_active(GTK_COMBO_BOX(combo));
    // GTK gives -1 when no row is active, which would index before the start of the list.
    if (index < 0) {
        return;
    }
    if (ff.formats[index].name[0] != '\0') {
        resources_set_string_sprintf("%sFormat", ff.formats[index].name, ff.driver.c_str());
    }
    apply_format(index);
}

void on_codec_changed(GtkWidget *combo, gpointer data)
{
    const char *id = gtk_combo_box_get_active_id(GTK_COMBO_BOX(combo));
    // There is no id while nothing is selected, as in an empty list; the stored codec is then left
    // alone.
    if (id != nullptr) {
        resources_set_int_sprintf(GPOINTER_TO_INT(data) == 1 ? "%sVideoCodec" : "%sAudioCodec",
                                  atoi(id), ff.driver.c_str());
    }
}

GtkWidget *label_start(const char *text)
{
    GtkWidget *label = gtk_label_new(text);
    gtk_widget_set_halign(label, GTK_ALIGN_START);
    gtk_widget_set_margin_start(label, 16);
    return label;
}

}  // namespace

GtkWidget *ffmpeg_widget_create(const char *driver_name)
{
    GtkWidget *grid = okra_gtk3_grid_new_spaced(-1, -1);
    gfxoutput_driver_t *drv = gfxoutput_get_driver(driver_name);
    // An unknown driver, or one without formats, gets an empty grid, and ff is left as it was.
    if (drv == nullptr || drv->formatlist == nullptr) {
        gtk_widget_show_all(grid);
        return grid;
    }
    // This has to come before the widgets are filled: fill_codecs reads ff.driver, and
    // apply_format reads ff.formats.
    ff = {driver_name, drv->formatlist, grid, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    const char *current = nullptr;
    if (resources_get_string_sprintf("%sFormat", &current, driver_name) < 0 || current == nullptr) {
        current = "avi";
    }
    std::string wanted = current;
    gtk_grid_attach(GTK_GRID(grid), label_start("format"), 0, 0, 1, 1);
    ff.format = gtk_combo_box_text_new();
    // If the stored format is not in the list, the first row is shown.
    int active = 0;
    for (int i = 0; ff.formats[i].name != nullptr; i++) {
        gtk_combo_box_text_append_text(GTK_COMBO_BOX_TEXT(ff.format), ff.formats[i].name);
        if (wanted == ff.formats[i].name) {
            active = i;
        }
    }
    gtk_grid_attach(GTK_GRID(grid), ff.format, 1, 0, 3, 1);
    gtk_grid_attach(GTK_GRID(grid), label_start("video codec"), 0, 1, 1, 1);
    ff.video_codec = gtk_combo_box_text_new();
    gtk_grid_attach(GTK_GRID(grid), ff.video_codec, 1, 1, 1, 1);
    gtk_grid_attach(GTK_GRID(grid), label_start("audio codec"), 2, 1, 1, 1);
    ff.audio_codec = gtk_combo_box_text_new();
    gtk_grid_attach(GTK_GRID(grid), ff.audio_codec, 3, 1, 1, 1);
    gtk_grid_attach(GTK_GRID(grid), label_start("video bitrate"), 0, 2, 1, 1);
    ff.video_rate = okra_gtk3_resource_spin_int_new("FFMPEGVideoBitrate", 100000, 10000000, 10000);
    gtk_grid_attach(GTK_GRID(grid), ff.video_rate, 1, 2, 1, 1);
    gtk_grid_attach(GTK_GRID(grid), label_start("audio bitrate"), 2, 2, 1, 1);
    ff.audio_rate = okra_gtk3_resource_spin_int_new("FFMPEGAudioBitrate", 16000, 384000, 1000);
    gtk_grid_attach(GTK_GRID(grid), ff.audio_rate, 3, 2, 1, 1);
    ff.half_rate = okra_gtk3_resource_check_button_new("FFMPEGVideoHalveFramerate",
                                                       "Half framerate (25/30 FPS)");
    gtk_grid_attach(GTK_GRID(grid), ff.half_rate, 0, 3, 4, 1);
    // The first selection and fill come before the handlers are connected, so opening the widget
    // does not rewrite the format or codec settings. For the same reason apply_format is called
    // directly here.
    gtk_combo_box_set_active(GTK_COMBO_BOX(ff.format), active);
    apply_format(active);
    ui_signal_connect_locked(ff.format, "changed", G_CALLBACK(on_format_changed), nullptr,
                             "\"changed\"[G_CALLBACK(on_format_changed)]");
    g_signal_connect(ff.video_codec, "changed", G_CALLBACK(on_codec_changed), GINT_TO_POINTER(1));
    g_signal_connect(ff.audio_codec, "changed", G_CALLBACK(on_codec_changed), GINT_TO_POINTER(2));
    g_signal_connect(grid, "destroy", G_CALLBACK(on_grid_destroy), nullptr);
    gtk_widget_show_all(grid);
    return grid;
}
