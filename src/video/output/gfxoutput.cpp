// The registry of graphics output drivers: a singly linked list that always
// ends with an empty node, in registration order.
#include "video/output/gfxoutput.h"

#include <cstring>

#include "framework/core/lib.h"
#include "framework/core/log.h"

namespace {

// Keeps the registered drivers in a linked list and runs their optional hooks over it.
// gfxoutput_early_init empties the list and lets the drivers add themselves through
// gfxoutput_register; the resource, option and shutdown passes then visit them in that order.
// Walks end at the node whose drv is null, so a driver must not be registered as null. The
// iterator is one shared position, so two walks cannot be interleaved.
struct gfxoutput_list_t {
    gfxoutput_driver_t *drv;
    gfxoutput_list_t *next;
};

gfxoutput_list_t *gfxoutput_list = nullptr;
gfxoutput_list_t *gfxoutput_list_iter = nullptr;
int gfxoutput_driver_count = 0;
// Messages go to the default log until gfxoutput_init has opened the module's own.
log_t gfxoutput_log = LOG_DEFAULT;

gfxoutput_list_t *new_sentinel(void)
{
    auto *node = static_cast<gfxoutput_list_t *>(lib_malloc(sizeof(gfxoutput_list_t)));
    node->drv = nullptr;
    node->next = nullptr;
    return node;
}

// Frees the nodes only, since the drivers are static descriptors. The iterator is cleared too, or
// it would point into freed memory.
void free_list(void)
{
    gfxoutput_list_t *node = gfxoutput_list;
    while (node != nullptr) {
        gfxoutput_list_t *next = node->next;
        lib_free(node);
        node = next;
    }
    gfxoutput_list = nullptr;
    gfxoutput_list_iter = nullptr;
    gfxoutput_driver_count = 0;
}

// Either name may be missing, and strcmp must not be given a null pointer.
bool driver_is_named(const gfxoutput_driver_t *drv, const char *name)
{
    return (drv->name != nullptr && strcmp(drv->name, name) == 0)
           || (drv->displayname != nullptr && strcmp(drv->displayname, name) == 0);
}

}  // namespace

int gfxoutput_early_init(int help)
{
    // Starting from an empty list keeps a second call from listing each driver twice.
    free_list();
    gfxoutput_list = new_sentinel();
    if (!help) {
        gfxoutput_init_png(help);
        gfxoutput_init_bmp(help);
        gfxoutput_init_iff(help);
        gfxoutput_init_pcx(help);
        gfxoutput_init_ppm(help);
    }
    gfxoutput_init_zmbv(help);
    gfxoutput_init_ffmpegexe(help);
    if (!help) {
        gfxoutput_init_godot(help);
    }
    gfxoutput_init_artstudio(help);
    gfxoutput_init_koala(help);
    gfxoutput_init_minipaint(help);
    return 0;
}

int gfxoutput_register(gfxoutput_driver_t *driver)
{
    // Lets a driver register before gfxoutput_early_init has run, though that call discards such
    // entries.
    if (gfxoutput_list == nullptr) {
        gfxoutput_list = new_sentinel();
    }
    gfxoutput_list_t *last = gfxoutput_list;
    while (last->next != nullptr) {
        last = last->next;
    }
    // The empty end node takes the driver and a new empty node follows it, so the list is properly
    // ended again after each call. Duplicates are not checked.
    last->drv = driver;
    last->next = new_sentinel();
    ++gfxoutput_driver_count;
    return 0;
}

int gfxoutput_init(void)
{
    gfxoutput_log = log_open("Graphics Output");
    return 0;
}

// Stops at the first driver that reports an error and passes its code on; the drivers after it are
// not initialised.
int gfxoutput_resources_init(void)
{
    for (gfxoutput_list_t *node = gfxoutput_list; node != nullptr && node->drv != nullptr;
         node = node->next) {
        if (node->drv->resources_init != nullptr) {
            int result = node->drv->resources_init();
            if (result != 0) {
                return result;
            }
        }
    }
    return 0;
}

int gfxoutput_cmdline_options_init(void)
{
    for (gfxoutput_list_t *node = gfxoutput_list; node != nullptr && node->drv != nullptr;
         node = node->next) {
        if (node->drv->cmdline_options_init != nullptr) {
            int result = node->drv->cmdline_options_init();
            if (result != 0) {
                return result;
            }
        }
    }
    return 0;
}

void gfxoutput_shutdown(void)
{
    // The hooks run before the nodes are freed, as the walk still needs them.
    for (gfxoutput_list_t *node = gfxoutput_list; node != nullptr && node->drv != nullptr;
         node = node->next) {
        if (node->drv->shutdown != nullptr) {
            node->drv->shutdown();
        }
    }
    free_list();
}

gfxoutput_driver_t *gfxoutput_find_driver(const char *name)
{
    if (name == nullptr) {
        return nullptr;
    }
    for (gfxoutput_list_t *node = gfxoutput_list; node != nullptr && node->drv != nullptr;
         node = node->next) {
        if (driver_is_named(node->drv, name)) {
            return node->drv;
        }
    }
    return nullptr;
}

gfxoutput_driver_t *gfxoutput_get_driver(const char *name)
{
    gfxoutput_driver_t *drv = gfxoutput_find_driver(name);
    if (drv == nullptr) {
        // The substitute text is needed because a null pointer for %s is undefined.
        log_error(gfxoutput_log, "Requested graphics output driver %s not found.",
                  name != nullptr ? name : "(null)");
    }
    return drv;
}

int gfxoutput_num_drivers(void)
{
    return gfxoutput_driver_count;
}

// For an empty list this yields the end node's null driver, so a caller's loop ends at once.
gfxoutput_driver_t *gfxoutput_drivers_iter_init(void)
{
    gfxoutput_list_iter = gfxoutput_list;
    return gfxoutput_list_iter != nullptr ? gfxoutput_list_iter->drv : nullptr;
}

gfxoutput_driver_t *gfxoutput_drivers_iter_next(void)
{
    // The position never moves past the end node; further calls keep returning null.
    if (gfxoutput_list_iter != nullptr && gfxoutput_list_iter->drv != nullptr) {
        gfxoutput_list_iter = gfxoutput_list_iter->next;
    }
    return gfxoutput_list_iter != nullptr ? gfxoutput_list_iter->drv : nullptr;
}
