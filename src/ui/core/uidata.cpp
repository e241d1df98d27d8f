// The UI's data: the resource file with the icons, the Commodore fonts and
// the toolkit's defaults that the emulator wants.
#include "ui/core/uidata.h"
#include "ui/statusbar/uistatusbar.h"

#include <fontconfig/fontconfig.h>
#include <gtk/gtk.h>
#include <pango/pangocairo.h>

#include <string>

#include "framework/host/archdep.h"
#include "framework/core/lib.h"
#include "framework/core/log.h"
#include "framework/files/sysfile.h"

namespace {

// Finds the UI's own data files and hands them to GLib, GTK and fontconfig. uidata_init sets
// toolkit defaults, then loads the resource bundle and adds the fonts, and both steps find their
// files through uidata_locate. The bundle is registered for the whole process, so
// uidata_get_pixbuf needs only a resource path, but it finds nothing before uidata_resource_load
// has succeeded. A bundle or font that fails to load is logged and the start goes on without it.
GResource *resource = nullptr;
log_t font_log = LOG_DEFAULT;
bool font_log_open = false;

const char *const font_files[] = {
    "C64_Pro_Mono-STYLE.ttf", "PetMe1282Y.ttf", "PetMe128.ttf", "PetMe2X.ttf",
    "PetMe2Y.ttf",           "PetMe642Y.ttf",  "PetMe64.ttf",  "PetMe.ttf",
};

bool readable(const std::string &path)
{
    return g_file_test(path.c_str(), G_FILE_TEST_IS_REGULAR);
}

}  // namespace

int uidata_locate(const char *name, const char *subfolder, char **path)
{
    if (sysfile_locate(name, subfolder, path) == 0) {
        return 0;
    }
    // "-directory" may replace the search path: the data and program
    // directories still hold the UI's own files.
    char *datadir = archdep_get_okra_datadir();
    // The strings copy datadir, so it can be freed before the loop. "PetMe.ttf" in "common" is
    // tried as common/PetMe.ttf below the data directory, then below the program directory.
    std::string candidates[] = {
        std::string(datadir) + "/" + subfolder + "/" + name,
        std::string(archdep_program_dir()) + "/" + subfolder + "/" + name,
    };
    lib_free(datadir);
    for (const std::string &c : candidates) {
        if (readable(c)) {
            *path = lib_strdup(c.c_str());
            return 0;
        }
    }
    return -1;
}

// Answers 1 for success and 0 for failure, the other way round from uidata_locate, where 0 means
// found.
int uidata_resource_load(void)
{
    char *path = nullptr;
    if (uidata_locate("okra.gresource", "common", &path) < 0) {
        log_error(LOG_DEFAULT, "failed to find resource data '%s'.", "okra.gresource");
        return 0;
    }
    GError *error = nullptr;
    resource = g_resource_load(path, &error);
    if (resource == nullptr) {
        log_error(LOG_DEFAULT, "failed to load resource data '%s': %s.", path,
                  error != nullptr ? error->message : "");
        if (error != nullptr) {
            g_error_free(error);
        }
        lib_free(path);
        return 0;
    }
    lib_free(path);
    // Registering takes a reference of its own; the one from g_resource_load stays in `resource`
    // until uidata_resource_free drops it.
    g_resources_register(resource);
    return 1;
}

void uidata_resource_free(void)
{
    if (resource != nullptr) {
        g_resources_unregister(resource);
        g_resource_unref(resource);
        // Cleared so that a second call does nothing and a later load can start afresh.
        resource = nullptr;
    }
}

GdkPixbuf *uidata_get_pixbuf(const char *name)
{
    std::string path = std::string("/org/stonemarsh/okra/") + name;
    GError *error = nullptr;
    GdkPixbuf *pixbuf = gdk_pixbuf_new_from_resource(path.c_str(), &error);
    if (pixbuf == nullptr) {
        log_error(LOG_DEFAULT, "Failed to obtain pixbuf for %s, Error: %s", name,
                  error != nullptr ? error->message : "");
        if (error != nullptr) {
            g_error_free(error);
        }
    }
    return pixbuf;
}

int ui_fonts_register(void)
{
    if (!FcInit()) {
        return 0;
    }
    if (!font_log_open) {
        font_log = log_open("Font");
        font_log_open = true;
    }
    // The first file that is missing or refused ends the loop with 0; files added before it stay
    // with fontconfig.
    for (const char *file : font_files) {
        char *path = nullptr;
        if (uidata_locate(file, "common", &path) < 0) {
            log_error(font_log, "failed to find resource data '%s'.", file);
            return 0;
        }
        if (!FcConfigAppFontAddFile(FcConfigGetCurrent(),
                                    reinterpret_cast<const FcChar8 *>(path))) {
            lib_free(path);
            return 0;
        }
        log_message(font_log, "registered '%s'.", path);
        lib_free(path);
    }
    // Pango's default font map may already have been built from the older font list. Dropping it
    // makes Pango create a new one on demand, which sees the files just added.
    pango_cairo_font_map_set_default(nullptr);
    return 1;
}

int uidata_init(void)
{
    GtkSettings *settings = gtk_settings_get_default();
    if (settings != nullptr) {
        // GTK's default here is F10, which would open the menu bar instead of reaching the
        // program.
        g_object_set(settings, "gtk-menu-bar-accel", "F20", nullptr);
    }
    ui_statusbar_init();
    if (!uidata_resource_load()) {
        log_error(LOG_DEFAULT,
                  "failed to initialize GResource data, don't expect much when it comes to icons, "
                  "fonts or logos.");
    }
    if (!ui_fonts_register()) {
        log_error(LOG_DEFAULT, "failed to register CBM font.");
    }
    // The schema may be missing (no GTK schemas installed): then skip this step.
    GSettingsSchemaSource *source = g_settings_schema_source_get_default();
    GSettingsSchema *schema = source != nullptr ? g_settings_schema_source_lookup(
                                                      source, "org.gtk.Settings.FileChooser", TRUE)
                                                : nullptr;
    // g_settings_new aborts the program when its schema is not installed, so the lookup must
    // succeed first. The schema found serves only as that proof and is released at once.
    if (schema != nullptr) {
        g_settings_schema_unref(schema);
        GSettings *chooser = g_settings_new("org.gtk.Settings.FileChooser");
        g_settings_set_value(chooser, "sort-directories-first", g_variant_new("b", TRUE));
        g_settings_set_value(chooser, "startup-mode", g_variant_new("s", "cwd"));
        g_object_unref(chooser);
    }
    return 0;
}

void uidata_shutdown(void)
{
}
