// The screen as the X server shows it (see window_support.h): one GetImage
// of the root window. xwd's picture of the root window is no such copy: it
// puts the picture together window by window when the windows use visuals
// other than the root's (GTK takes the visual GLX chooses), and leaves a
// window that lies wholly inside another of them black.
#include "ui/window_support.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace okra_window {

namespace {

// The 8-bit value of the channel under `mask` in `pixel`.
uint32_t channel(unsigned long pixel, unsigned long mask)
{
    if (mask == 0) {
        return 0;
    }
    int shift = __builtin_ctzl(mask);
    unsigned long max = mask >> shift;
    return (uint32_t)(((pixel & mask) >> shift) * 255 / max);
}

}  // namespace

bool capture_screen(okra_test::Picture &picture)
{
    Display *display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        return false;
    }
    Window root = DefaultRootWindow(display);
    XWindowAttributes a;
    XImage *image = nullptr;
    if (XGetWindowAttributes(display, root, &a) != 0) {
        image = XGetImage(display, root, 0, 0, (unsigned)a.width, (unsigned)a.height, AllPlanes,
                          ZPixmap);
    }
    if (image != nullptr) {
        picture.width = (unsigned)a.width;
        picture.height = (unsigned)a.height;
        picture.pixels.resize((size_t)a.width * a.height);
        for (int y = 0; y < a.height; y++) {
            for (int x = 0; x < a.width; x++) {
                unsigned long p = XGetPixel(image, x, y);
                picture.pixels[(size_t)y * a.width + x] = channel(p, image->red_mask) << 16
                                                          | channel(p, image->green_mask) << 8
                                                          | channel(p, image->blue_mask);
            }
        }
        XDestroyImage(image);
    }
    XCloseDisplay(display);
    return image != nullptr;
}

}  // namespace okra_window
