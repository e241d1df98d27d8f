// The OpenGL renderer back-end: a child X window inside the drawing widget
// with a GLX context (3.2 core, or legacy), frames converted on the emulation
// thread and drawn on the canvas's render thread.
//
// The renderer talks to the X server over a connection of its own, so that
// the render thread never shares GTK's connection.
#include <GL/glew.h>
#include <GL/glx.h>
#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <cmath>
#include <cstring>
#include <mutex>
#include <string>

#include "framework/host/archdep.h"
#include "framework/core/lib.h"
#include "framework/core/log.h"
#include "framework/machine/machine.h"
#include "framework/files/sysfile.h"
#include "framework/core/vsync.h"
#include "monitor/monitor.h"
#include "ui/window/canvas_host.h"
#include "ui/window/renderthread.h"
#include "ui/core/ui.h"
#include "ui/statusbar/uistatusbar.h"
#include "ui/core/uithread.h"
#include "ui/core/uidata.h"

namespace {

// Everything the back-end keeps for one canvas. Sizes and queue hand-over are exchanged under the
// canvas lock, while the X window and the GL objects are used for drawing under context_mutex.
// Where both are held, the canvas lock is taken first; render takes them one after the other, so
// the two cannot block each other.
struct opengl_context_t {
    pthread_mutex_t *canvas_lock = nullptr;
    // Held for a whole drawing including the buffer swap, so that the window is not destroyed or
    // resized under it. It also keeps the threads from using x_display at the same time.
    std::mutex context_mutex;
    render_queue_t *render_queue = nullptr;
    render_thread_t *render_thread = nullptr;
    render_frame_key_t *frame_key = nullptr;  // emulation thread only

    Display *x_display = nullptr;
    Window x_window = 0;
    Colormap x_colormap = 0;
    GLXContext gl_context = nullptr;
    bool legacy = false;

    // The viewport is in device pixels, the allocation in GTK's logical units. With scale factor
    // 2, an allocation of 800x600 has a viewport of 1600x1200.
    unsigned int viewport_width = 0, viewport_height = 0;
    int allocation_x = 0, allocation_y = 0, allocation_width = 0, allocation_height = 0;
    // Natural size of the picture drawn last, which the frame clock turns into the widget's size
    // request. It is 0 until a picture has been drawn.
    unsigned int display_width = 0, display_height = 0;
    // Grey level of the area around the picture: 0.5 in a window, 0 in fullscreen.
    float bg = 0.5f;

    // Indexed by the PROGRAM_ values; they stay 0 with a legacy context, which draws without
    // shaders.
    GLuint programs[4] = {0, 0, 0, 0};
    GLuint vbo = 0, vao = 0;
    // The two newest fields. They change roles in upload when the field number changes, and both
    // are shown when the picture is interlaced.
    GLuint current_texture = 0, previous_texture = 0;
    int current_width = 0, current_height = 0;
    bool current_interlaced = false;
    int current_field = 0;
    float current_aspect = 1.0f;
    int previous_width = 0, previous_height = 0;

    // Frame size set by update_context for the frames to come. While either side is 0,
    // refresh_rect produces nothing.
    unsigned int frame_width = 0, frame_height = 0;
    float frame_aspect = 1.0f;
    tick_t last_render_time = 0;
    // What the last drawn picture was drawn from (render thread only).
    struct drawn_inputs {
        // No mode is -1 among those render tests for, so the first comparison with real settings
        // finds a difference.
        int aspect_mode = -1;
        double aspect_ratio = 0;
        int gl_filter = 0, flip_x = 0, flip_y = 0, rotate = 0, vsync = 0;
        int alloc_w = 0, alloc_h = 0;
        unsigned int vw = 0, vh = 0;
        float bg = 0;
        // Compares every field. A new setting that affects the picture has to be added here and
        // copied in render, or its change may stay invisible until the next periodic redraw.
        bool operator==(const drawn_inputs &) const = default;
    } last_drawn;
    // Starts outside 0 and 1, so that the first drawing sets the swap interval.
    int last_vsync = -1;
    gulong monitors_changed_id = 0;
};

log_t opengl_log = LOG_DEFAULT;

// Swap control, looked up by name once a context exists.
typedef int (*swap_mesa_t)(unsigned int);
typedef void (*swap_ext_t)(Display *, GLXDrawable, int);
typedef int (*swap_sgi_t)(int);
// Shared by all canvases and null where the extension is not offered. set_vsync uses the first one
// present, in the order MESA, EXT, SGI.
swap_mesa_t swap_interval_mesa = nullptr;
swap_ext_t swap_interval_ext = nullptr;
swap_sgi_t swap_interval_sgi = nullptr;

// A non-null result does not prove support, as GLX may return an address for a function the driver
// lacks. Callers therefore check the extension string as well.
template <typename T>
T glx_proc(const char *name)
{
    return reinterpret_cast<T>(glXGetProcAddressARB(reinterpret_cast<const GLubyte *>(name)));
}
int last_flip_variant = 0;  // process-wide, as the vertex data starts with variant 0

// Four texture coordinate pairs per variant, for the corners bottom left, bottom right, top left
// and top right. The index is 2 * flip_y + flip_x. Variant 0 has t = 1 at the bottom, because the
// first row of a frame is its top line.
const float flip_tex[4][8] = {
    {0, 1, 1, 1, 0, 0, 1, 0},
    {1, 1, 0, 1, 1, 0, 0, 0},
    {0, 0, 1, 0, 0, 1, 1, 1},
    {1, 0, 0, 0, 1, 1, 0, 1},
};
// The same corners as four-component vertices, 64 bytes in all. In the vertex buffer the texture
// coordinates follow at byte 64.
const float positions[16] = {-1, -1, 0, 1, 1, -1, 0, 1, -1, 1, 0, 1, 1, 1, 0, 1};
const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
const float rotated[16] = {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// Each interlaced program directly follows its plain one, because draw_core adds 1 to get from one
// to the other.
enum { PROGRAM_BUILTIN, PROGRAM_BUILTIN_INTERLACED, PROGRAM_BICUBIC, PROGRAM_BICUBIC_INTERLACED };

// Null before create_widget and after destroy_context, which is why callers test the result.
opengl_context_t *context_of(video_canvas_t *canvas)
{
    return static_cast<opengl_context_t *>(canvas_host(canvas)->renderer_context);
}

// Holds the canvas lock for a scope, so that early returns release it too.
struct canvas_locked {
    explicit canvas_locked(video_canvas_t *c) : canvas(c) { pthread_mutex_lock(&canvas->lock); }
    ~canvas_locked() { pthread_mutex_unlock(&canvas->lock); }
    video_canvas_t *canvas;
};

// Logs and ends the program. The format may use at most one %s. The final exit keeps the promise
// not to return even if archdep_okra_exit comes back.
[[noreturn]] void fail(const char *format, const char *arg = "")
{
    log_error(opengl_log, format, arg);
    archdep_okra_exit(1);
    exit(1);
}

// A missing or unreadable shader ends the program, so callers get a complete text. The path and
// the text come from different allocators and are freed by their own functions.
std::string read_shader(const char *name, const char *kind)
{
    char *path = nullptr;
    if (uidata_locate(name, "GLSL", &path) < 0) {
        log_error(opengl_log, "Could not open %s shader: %s", kind, name);
        archdep_okra_exit(1);
        exit(1);
    }
    log_message(opengl_log, "Loading %s shader: %s", kind, path);
    gchar *text = nullptr;
    if (!g_file_get_contents(path, &text, nullptr, nullptr)) {
        log_error(opengl_log, "Could not read %s shader: %s", kind, path);
        lib_free(path);
        archdep_okra_exit(1);
        exit(1);
    }
    lib_free(path);
    std::string s = text;
    g_free(text);
    return s;
}

// Needs a current context. GL copies the source text, so the string need not outlive the call. A
// compile error shows only in the status query, and it ends the program with GL's log.
GLuint compile_shader(GLenum type, const std::string &source)
{
    GLuint shader = glCreateShader(type);
    const char *text = source.c_str();
    glShaderSource(shader, 1, &text, nullptr);
    glCompileShader(shader);
    GLint ok = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (ok != GL_TRUE) {
        char info[4096] = "";
        glGetShaderInfoLog(shader, sizeof info, nullptr, info);
        log_error(opengl_log, "Compile failure in %s shader:\n%s\n",
                  type == GL_VERTEX_SHADER ? "vertex" : "fragment", info);
        archdep_okra_exit(1);
        exit(1);
    }
    return shader;
}

// The programs differ only in their fragment shader; viewport.vert is common to them, so a change
// there affects each filter.
GLuint load_shader_program(const char *fragment_name)
{
    std::string vertex_source = read_shader("viewport.vert", "vertex");
    std::string fragment_source = read_shader(fragment_name, "fragment");
    GLuint vs = compile_shader(GL_VERTEX_SHADER, vertex_source);
    GLuint fs = compile_shader(GL_FRAGMENT_SHADER, fragment_source);
    GLuint program = glCreateProgram();
    glAttachShader(program, vs);
    glAttachShader(program, fs);
    glLinkProgram(program);
    GLint ok = GL_FALSE;
    glGetProgramiv(program, GL_LINK_STATUS, &ok);
    if (ok != GL_TRUE) {
        char info[4096] = "";
        glGetProgramInfoLog(program, sizeof info, nullptr, info);
        fail("Linker failure: %s\n", info);
    }
    // This only marks the shaders: they live on while attached and go when the program is deleted.
    glDeleteShader(vs);
    glDeleteShader(fs);
    return program;
}

// Xlib's default handler ends the process on an error. While this one is installed, a refused
// context request simply yields no context.
int ignore_x_errors(Display *, XErrorEvent *)
{
    return 0;
}

// Looks for a whole word in a space-separated list. "GLX_EXT_swap_control" is also the start of
// "GLX_EXT_swap_control_tear"; there the next character is '_', so the search goes on. A null list
// contains nothing.
bool has_word(const char *list, const char *word)
{
    size_t n = strlen(word);
    for (const char *p = list; p != nullptr && (p = strstr(p, word)) != nullptr; p += n) {
        bool start = p == list || p[-1] == ' ';
        bool end = p[n] == '\0' || p[n] == ' ';
        if (start && end) {
            return true;
        }
    }
    return false;
}

// Runs during realize with the canvas lock held and the viewport size already stored. It opens the
// connection, picks a framebuffer config, makes the child window and then the context, and looks
// up GL and swap functions last, as these need a current context. The context is still current on
// return.
void create_x11_window(video_canvas_t *canvas, opengl_context_t *ctx)
{
    GtkWidget *widget = canvas_host(canvas)->drawing_widget;
    GdkWindow *gdk_window = gtk_widget_get_window(widget);
    // GDK may keep a child window purely on the client side; only a native one has an X id that
    // can serve as a parent.
    gdk_window_ensure_native(gdk_window);
    Window parent = gdk_x11_window_get_xid(gdk_window);
    // The parent must exist on the server before the other connection names it.
    gdk_display_sync(gtk_widget_get_display(widget));
    // The second connection goes to the same server as GTK's, where window ids are valid for all
    // clients.
    const char *name = DisplayString(GDK_DISPLAY_XDISPLAY(gtk_widget_get_display(widget)));
    Display *display = XOpenDisplay(name);
    if (display == nullptr) {
        fail("Failed to get GLX version\n");
    }
    ctx->x_display = display;
    int major = 0, minor = 0;
    if (!glXQueryVersion(display, &major, &minor)) {
        fail("Failed to get GLX version\n");
    }
    log_verbose(opengl_log, "GLX version: %d.%d", major, minor);
    if (major < 1 || (major == 1 && minor < 3)) {
        fail("At least GLX 1.3 is required\n");
    }

    log_verbose(opengl_log, "Getting matching framebuffer configs");
    const int attribs[] = {GLX_X_RENDERABLE, True, GLX_DRAWABLE_TYPE, GLX_WINDOW_BIT,
                           GLX_RENDER_TYPE, GLX_RGBA_BIT, GLX_X_VISUAL_TYPE, GLX_TRUE_COLOR,
                           GLX_RED_SIZE, 8, GLX_GREEN_SIZE, 8, GLX_BLUE_SIZE, 8,
                           GLX_ALPHA_SIZE, 8, GLX_DOUBLEBUFFER, True, None};
    int count = 0;
    GLXFBConfig *configs = glXChooseFBConfig(display, DefaultScreen(display), attribs, &count);
    if (configs == nullptr || count == 0) {
        fail("Failed to retrieve a framebuffer config\n");
    }
    log_verbose(opengl_log, "Found %d matching FB configs.", count);
    // GLX sorts the configs with the best match first. XFree releases only the array; the config
    // handle stays valid.
    GLXFBConfig config = configs[0];
    XFree(configs);

    XVisualInfo *vi = glXGetVisualFromFBConfig(display, config);
    // The visual may differ from the parent's. X then refuses the window unless it is given a
    // colormap for that visual and a border pixel.
    ctx->x_colormap = XCreateColormap(display, parent, vi->visual, AllocNone);
    XSetWindowAttributes swa{};
    // With no background the server does not paint the window on its own, which would flicker
    // between frames.
    swa.background_pixmap = None;
    swa.border_pixel = 0;
    // The child selects no events, so pointer events over it pass up to the parent, where GTK
    // receives them.
    swa.event_mask = 0;
    swa.colormap = ctx->x_colormap;
    // X rejects a window with a side of 0, so an unallocated widget gets at least 1x1.
    ctx->x_window = XCreateWindow(display, parent, ctx->allocation_x, ctx->allocation_y,
                                  ctx->viewport_width > 0 ? ctx->viewport_width : 1,
                                  ctx->viewport_height > 0 ? ctx->viewport_height : 1, 0,
                                  vi->depth, InputOutput, vi->visual,
                                  CWBackPixmap | CWBorderPixel | CWEventMask | CWColormap, &swa);
    XFree(vi);
    XMapWindow(display, ctx->x_window);

    auto create_attribs =
        glx_proc<PFNGLXCREATECONTEXTATTRIBSARBPROC>("glXCreateContextAttribsARB");
    const char *extensions = glXQueryExtensionsString(display, DefaultScreen(display));
    if (has_word(extensions, "GLX_ARB_create_context") && create_attribs != nullptr) {
        // X errors arrive late. This sync delivers older ones to the previous handler, and the
        // syncs after each request bring its errors in before the handler is put back. The handler
        // counts for the whole process, GTK's connection included, so it is replaced only for this
        // short stretch.
        XSync(display, False);
        XErrorHandler old = XSetErrorHandler(ignore_x_errors);
        const int core[] = {GLX_CONTEXT_MAJOR_VERSION_ARB, 3, GLX_CONTEXT_MINOR_VERSION_ARB, 2,
                            None};
        ctx->gl_context = create_attribs(display, config, nullptr, True, core);
        XSync(display, False);
        if (ctx->gl_context == nullptr) {
            log_message(opengl_log,
                        "Failed to obtain an OpenGL 3.2 context, requesting a legacy context\n");
            // Version 1.0 is a minimum: the driver may return any newer compatible version. Hence
            // ctx->legacy is decided from the version actually obtained, not from the path taken
            // here.
            const int legacy[] = {GLX_CONTEXT_MAJOR_VERSION_ARB, 1,
                                  GLX_CONTEXT_MINOR_VERSION_ARB, 0, None};
            ctx->gl_context = create_attribs(display, config, nullptr, True, legacy);
            XSync(display, False);
        }
        XSetErrorHandler(old);
    } else {
        ctx->gl_context = glXCreateNewContext(display, config, GLX_RGBA_TYPE, nullptr, True);
    }
    XSync(display, False);
    if (ctx->gl_context == nullptr) {
        fail("Failed to retrieve a framebuffer config\n");
    }
    glXMakeCurrent(display, ctx->x_window, ctx->gl_context);
    // Makes GLEW load functions that a core context does not announce in the old extension string;
    // it must be set before glewInit.
    glewExperimental = GL_TRUE;
    glewInit();
    glGetError();  // GLEW's probe of a core context leaves an error behind
    int gl_major = 0, gl_minor = 0;
    sscanf(reinterpret_cast<const char *>(glGetString(GL_VERSION)), "%d.%d", &gl_major,
           &gl_minor);
    // Shaders are used from 3.2 on: 3.1 is legacy, 3.2 and 4.6 are not.
    ctx->legacy = gl_major < 3 || (gl_major == 3 && gl_minor < 2);
    bool direct = glXIsDirect(display, ctx->gl_context);
    if (has_word(extensions, "GLX_MESA_swap_control")) {
        swap_interval_mesa = glx_proc<swap_mesa_t>("glXSwapIntervalMESA");
    }
    if (has_word(extensions, "GLX_EXT_swap_control")) {
        swap_interval_ext = glx_proc<swap_ext_t>("glXSwapIntervalEXT");
    }
    if (has_word(extensions, "GLX_SGI_swap_control")) {
        swap_interval_sgi = glx_proc<swap_sgi_t>("glXSwapIntervalSGI");
    }
    if (log_get_limit() <= 159) {
        log_message(opengl_log, "Obtained OpenGL %d.%d context %s %s", gl_major, gl_minor,
                    ctx->legacy ? "Legacy" : "", direct ? "" : "GLX indirect");
    }
    log_verbose(opengl_log,
                "Obtained OpenGL %d.%d context\n Vendor:   %s\n Renderer: %s\n Version:  %s\n "
                "Legacy:   %s",
                gl_major, gl_minor, reinterpret_cast<const char *>(glGetString(GL_VENDOR)),
                reinterpret_cast<const char *>(glGetString(GL_RENDERER)),
                reinterpret_cast<const char *>(glGetString(GL_VERSION)),
                ctx->legacy ? "yes" : "no");
    if (direct) {
        log_verbose(opengl_log, "Direct GLX rendering context obtained");
    } else {
        log_warning(opengl_log,
                    "Indirect GLX rendering context obtained - please let us know if this works!");
    }
    log_verbose(opengl_log,
                "Swap control support. glXSwapIntervalMESA: %d glXSwapIntervalEXT: %d "
                "glXSwapIntervalSGI: %d",
                swap_interval_mesa != nullptr ? 1 : 0, swap_interval_ext != nullptr ? 1 : 0,
                swap_interval_sgi != nullptr ? 1 : 0);
}

// Turns waiting for the vertical retrace on or off through one of the extensions, or does nothing
// if there is none. The context must be current, since the MESA and SGI calls act on the current
// one.
void set_vsync(opengl_context_t *ctx, bool on)
{
    static bool mesa_failed = false;
    static bool sgi_failed = false;
    int interval = on ? 1 : 0;
    if (swap_interval_mesa != nullptr) {
        int rc = swap_interval_mesa((unsigned int)interval);
        // Only the first failure of a series is logged. A later success clears the flag, so a new
        // failure is reported again.
        if (rc != 0 && !mesa_failed) {
            log_warning(opengl_log,
                        "glXSwapIntervalMESA(%d) failed with error: %d (suppressing futher errors)",
                        interval, rc);
            mesa_failed = true;
        } else if (rc == 0 && mesa_failed) {
            log_message(opengl_log, "glXSwapIntervalMESA(%d) started working again", interval);
            mesa_failed = false;
        }
    } else if (swap_interval_ext != nullptr) {
        swap_interval_ext(ctx->x_display, ctx->x_window, interval);
    } else if (swap_interval_sgi != nullptr) {
        int rc = swap_interval_sgi(interval);
        if (rc != 0 && !sgi_failed) {
            log_warning(opengl_log,
                        "glXSwapIntervalSGI(%d) failed with error: %d (suppressing futher errors)",
                        interval, rc);
            sgi_failed = true;
        } else if (rc == 0 && sgi_failed) {
            log_message(opengl_log, "glXSwapIntervalSGI(%d) started working again", interval);
            sgi_failed = false;
        }
    }
}

// Copies a frame into the current texture; the GL context must be current. The frame stays the
// caller's and can be returned to the pool right afterwards.
void upload(opengl_context_t *ctx, const render_backbuffer_t *frame)
{
    // A new field number makes the texture shown so far the previous one, and the new frame
    // overwrites the older of the two. With field 0 current, a frame of field 1 swaps them, while
    // another of field 0 just replaces the current picture.
    if (frame->interlace_field != ctx->current_field) {
        std::swap(ctx->current_texture, ctx->previous_texture);
        ctx->previous_width = ctx->current_width;
        ctx->previous_height = ctx->current_height;
        ctx->current_field = frame->interlace_field;
    }
    ctx->current_width = frame->width;
    ctx->current_height = frame->height;
    ctx->current_interlaced = frame->interlaced;
    ctx->current_aspect = frame->pixel_aspect_ratio;
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, ctx->current_texture);
    // Rows lie without gaps, as refresh_rect converts with a pitch of width * 4: a width of 384
    // gives 1536 bytes a row.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, frame->width);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, frame->width, frame->height, 0, GL_RGBA,
                 GL_UNSIGNED_BYTE, frame->pixels);
    // There are no mipmaps. Without the level limit and a minifying filter that ignores them, the
    // texture would count as incomplete and not be sampled. The magnifying filter depends on a
    // setting and is chosen when drawing.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_BASE_LEVEL, 0);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
}

// What one drawing needs beyond the textures. Scale 1 fills the view in that direction, and a
// smaller value leaves bars. Filter 0 is nearest, 1 linear and 2 bicubic; flip_variant is an index
// into flip_tex.
struct draw_params {
    float scale_x = 1, scale_y = 1;
    int filter = 0;
    int flip_variant = 0;
    bool rotate = false;
    bool interlaced = false;
    int view_width = 0, view_height = 0;
};

// Draws the current picture with a shader program as a strip of four vertices, and unbinds what it
// used. Bicubic and interlaced, for example, gives program 2 + 1 = 3.
void draw_core(opengl_context_t *ctx, const draw_params &p)
{
    GLuint program = ctx->programs[(p.filter == 2 ? PROGRAM_BICUBIC : PROGRAM_BUILTIN)
                                   + (p.interlaced ? 1 : 0)];
    glUseProgram(program);
    glBindVertexArray(ctx->vao);
    glBindBuffer(GL_ARRAY_BUFFER, ctx->vbo);
    // The buffer keeps the coordinates of the last variant, so its tail is rewritten only on a
    // change. last_flip_variant must match the buffer's content, or the picture keeps a wrong
    // flip.
    if (p.flip_variant != last_flip_variant) {
        glBufferSubData(GL_ARRAY_BUFFER, sizeof positions, sizeof flip_tex[0],
                        flip_tex[p.flip_variant]);
        last_flip_variant = p.flip_variant;
    }
    GLint position = glGetAttribLocation(program, "position");
    GLint tex = glGetAttribLocation(program, "tex");
    glEnableVertexAttribArray(position);
    glVertexAttribPointer(position, 4, GL_FLOAT, GL_FALSE, 0, nullptr);
    glEnableVertexAttribArray(tex);
    glVertexAttribPointer(tex, 2, GL_FLOAT, GL_FALSE, 0, reinterpret_cast<void *>(64));
    // A uniform that a program does not use has location -1, which GL ignores, so the same calls
    // serve all the programs.
    glUniform4f(glGetUniformLocation(program, "scale"), p.scale_x, p.scale_y, 1.0f, 1.0f);
    glUniform2f(glGetUniformLocation(program, "view_size"), (float)ctx->allocation_width,
                (float)ctx->allocation_height);
    glUniform2f(glGetUniformLocation(program, "source_size"), (float)ctx->current_width,
                (float)ctx->current_height);
    glUniformMatrix4fv(glGetUniformLocation(program, "rotation"), 1, GL_FALSE,
                       p.rotate ? rotated : identity);
    // The bicubic programs get unfiltered texels, as the filtering is the shader's work.
    GLint mag = p.filter == 1 ? GL_LINEAR : GL_NEAREST;
    // Interlaced programs read the previous field from unit 0 and the current one from unit 1. In
    // the plain case the current picture itself is on unit 0.
    if (p.interlaced) {
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, ctx->previous_texture);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, mag);
        glUniform1i(glGetUniformLocation(program, "last_frame"), 0);
        glActiveTexture(GL_TEXTURE1);
        glBindTexture(GL_TEXTURE_2D, ctx->current_texture);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, mag);
        glUniform1i(glGetUniformLocation(program, "this_frame"), 1);
    } else {
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, ctx->current_texture);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, mag);
        glUniform1i(glGetUniformLocation(program, "this_frame"), 0);
    }
    glDisable(GL_BLEND);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    glActiveTexture(GL_TEXTURE1);
    glBindTexture(GL_TEXTURE_2D, 0);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, 0);
    glDisableVertexAttribArray(position);
    glDisableVertexAttribArray(tex);
    glBindVertexArray(0);
    glUseProgram(0);
}

// Draws one texture in the same corner order as positions, with the scale applied to the vertices.
// Without shaders there is no bicubic filter, so filter 2 is drawn as linear.
void draw_legacy_quad(GLuint texture, const draw_params &p)
{
    const float *t = flip_tex[p.flip_variant];
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, p.filter == 0 ? GL_NEAREST : GL_LINEAR);
    glBegin(GL_TRIANGLE_STRIP);
    glTexCoord2f(t[0], t[1]);
    glVertex2f(-p.scale_x, -p.scale_y);
    glTexCoord2f(t[2], t[3]);
    glVertex2f(p.scale_x, -p.scale_y);
    glTexCoord2f(t[4], t[5]);
    glVertex2f(-p.scale_x, p.scale_y);
    glTexCoord2f(t[6], t[7]);
    glVertex2f(p.scale_x, p.scale_y);
    glEnd();
}

// The same picture by fixed-function GL. The rotation is in the matrix and the scale in the
// vertices, so scale_x acts along the picture's own width, whichever way it is turned.
void draw_legacy(opengl_context_t *ctx, const draw_params &p)
{
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    if (p.rotate) {
        glRotatef(270.0f, 0.0f, 0.0f, 1.0f);
    }
    glEnable(GL_TEXTURE_2D);
    glDisable(GL_LIGHTING);
    glDisable(GL_DEPTH_TEST);
    // The texture colour is taken as it is, regardless of the colour set by glColor.
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    glActiveTexture(GL_TEXTURE0);
    if (p.interlaced) {
        glDisable(GL_BLEND);
        draw_legacy_quad(ctx->previous_texture, p);
        // The current field is laid over the previous one at half strength. MODULATE multiplies
        // the texture's alpha of 1 by 0.5, so values of 100 and 200 mix to 150. The colour is set
        // back to full afterwards.
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
        glColor4f(1.0f, 1.0f, 1.0f, 0.5f);
        draw_legacy_quad(ctx->current_texture, p);
        glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
        glDisable(GL_BLEND);
    } else {
        draw_legacy_quad(ctx->current_texture, p);
    }
    glBindTexture(GL_TEXTURE_2D, 0);
    glDisable(GL_TEXTURE_2D);
}

// Job 2: upload the oldest ready frame (if any) and draw the current picture.
// The canvas lock is held only to take the frame and the settings and to
// publish the result, so the emulation thread never waits for GL.
void render(video_canvas_t *canvas)
{
    video_canvas_host_s *host = canvas_host(canvas);
    pthread_mutex_lock(&canvas->lock);
    opengl_context_t *ctx = context_of(canvas);
    if (ctx == nullptr || ctx->gl_context == nullptr || ctx->x_window == 0) {
        pthread_mutex_unlock(&canvas->lock);
        return;
    }
    // From here on the frame belongs to this function until it goes back to the pool. A way out
    // that forgot it would leave the emulation thread a buffer short.
    render_backbuffer_t *frame = render_queue_dequeue_for_display(ctx->render_queue);
    const video_render_config_t *c = canvas->render_config;
    opengl_context_t::drawn_inputs config;
    // The settings are copied because the other threads may change them once the lock is released;
    // the drawing below uses one consistent set.
    config.aspect_mode = c->aspect_mode;
    config.aspect_ratio = c->aspect_ratio;
    config.gl_filter = c->gl_filter;
    config.flip_x = c->flip_x;
    config.flip_y = c->flip_y;
    config.rotate = c->rotate;
    config.vsync = c->vsync;
    config.alloc_w = ctx->allocation_width;
    config.alloc_h = ctx->allocation_height;
    config.vw = ctx->viewport_width;
    config.vh = ctx->viewport_height;
    config.bg = ctx->bg;
    pthread_mutex_unlock(&canvas->lock);
    const int alloc_w = config.alloc_w, alloc_h = config.alloc_h;
    const unsigned int vw = config.vw, vh = config.vh;
    const float bg = config.bg;

    // Nothing new to show: the picture on screen is drawn again only now and
    // then (a window uncovered without a compositor has lost it).
    const tick_t now = tick_now();
    // A changed setting or size counts as something new, so it is drawn without waiting for the
    // quarter second to pass.
    if (frame == nullptr && config == ctx->last_drawn
        && tick_t(now - ctx->last_render_time) < tick_per_second() / 4) {
        return;
    }
    ctx->last_drawn = config;

    draw_params p;
    {
        // The canvas lock is free by now, so the window may have been destroyed since the first
        // test and is tested again under this mutex.
        std::lock_guard<std::mutex> gl_guard(ctx->context_mutex);
        if (ctx->x_window == 0) {  // unrealised meanwhile
            render_queue_return_to_pool(ctx->render_queue, frame);
            return;
        }
        glXMakeCurrent(ctx->x_display, ctx->x_window, ctx->gl_context);
        if (frame != nullptr) {
            upload(ctx, frame);
            // The texture holds a copy now, so the buffer is free for the next conversion while
            // the drawing goes on.
            render_queue_return_to_pool(ctx->render_queue, frame);
        }
        p.rotate = config.rotate != 0;
        // Keeps the picture's shape by shrinking one direction. A 320x200 picture at ratio 1 has
        // shape 1.6; in an 800x400 view, shape 2, scale_x becomes 1.6 / 2 = 0.8, which is 640 wide
        // with bars of 80 on both sides. Mode 0 skips this and fills the view. The tests for 0
        // prevent divisions by an empty picture or widget.
        if (config.aspect_mode != 0 && ctx->current_height > 0 && alloc_h > 0 && alloc_w > 0) {
            // A rotated picture has its width along the widget's height, so the view's shape is
            // taken the other way round.
            double view = p.rotate ? (double)alloc_h / alloc_w : (double)alloc_w / alloc_h;
            double picture = (double)ctx->current_width / ctx->current_height
                             * (config.aspect_mode == 2 ? ctx->current_aspect : config.aspect_ratio);
            if (picture < view) {
                p.scale_x = (float)(picture / view);
            } else {
                p.scale_y = (float)(view / picture);
            }
        }
        p.filter = config.gl_filter;
        p.flip_variant = 2 * (config.flip_y ? 1 : 0) + (config.flip_x ? 1 : 0);
        p.interlaced = ctx->current_interlaced;
        glViewport(0, 0, (GLsizei)vw, (GLsizei)vh);
        // The interval stays in force between frames, so it is set only on a change, and here
        // because the context is current.
        if (config.vsync != ctx->last_vsync) {
            set_vsync(ctx, config.vsync != 0);
            ctx->last_vsync = config.vsync;
        }
        glClearColor(bg, bg, bg, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        // Before the first frame has been uploaded only the background is shown.
        if (ctx->current_width > 0) {
            if (ctx->legacy) {
                draw_legacy(ctx, p);
            } else {
                draw_core(ctx, p);
            }
        }
        glXSwapBuffers(ctx->x_display, ctx->x_window);
        // Waits until GL is done, so that no work is pending when the context and the mutex are
        // released.
        glFinish();
        // A context can be current in only one thread at a time, so it is not kept between frames.
        glXMakeCurrent(ctx->x_display, None, nullptr);
    }

    // What the light pen and the widget's minimum size need of this picture.
    canvas_locked guard(canvas);
    // In the widget's logical units, not device pixels. For the 800x400 example above this gives a
    // width of 640 and an x of 80.
    host->viewport_width = alloc_w * p.scale_x;
    host->viewport_height = alloc_h * p.scale_y;
    host->viewport_x = (alloc_w - host->viewport_width) / 2;
    host->viewport_y = (alloc_h - host->viewport_height) / 2;
    host->rendered_width = ctx->current_width;
    // Rounded up, so that the requested size never cuts a pixel off: a width of 384 at a pixel
    // aspect of 0.9 is 345.6 and becomes 346.
    ctx->display_width = config.aspect_mode == 2
                             ? (unsigned int)std::ceil(ctx->current_width * ctx->current_aspect)
                             : (unsigned int)ctx->current_width;
    ctx->display_height = (unsigned int)ctx->current_height;
    ctx->last_render_time = now;
}

// Runs on the render thread for each job. The first and last jobs set up and close down the
// thread's platform state, and unknown jobs are ignored.
void render_job(int job, video_canvas_t *canvas)
{
    static log_t thread_log = log_open("Render thread");
    switch (job) {
    case RENDER_JOB_INIT:
        archdep_thread_init();
        log_verbose(thread_log, "Render thread initialised");
        break;
    case RENDER_JOB_SHUTDOWN:
        archdep_thread_shutdown();
        log_verbose(thread_log, "Render thread shutdown");
        break;
    case RENDER_JOB_RENDER:
        render(canvas);
        break;
    default:
        break;
    }
}

// Stores the widget's new size for the next drawing and fits the child window to it. Called for
// size changes and for monitor changes.
void apply_allocation(video_canvas_t *canvas, GtkWidget *widget, const GtkAllocation *a)
{
    Display *display = nullptr;
    Window window = 0;
    unsigned int w = 0, h = 0;
    {
        canvas_locked guard(canvas);
        opengl_context_t *ctx = context_of(canvas);
        if (ctx == nullptr) {
            return;
        }
        ctx->bg = canvas->render_config->fullscreen ? 0.0f : 0.5f;
        ctx->allocation_x = a->x;
        ctx->allocation_y = a->y;
        ctx->allocation_width = a->width;
        ctx->allocation_height = a->height;
        int scale = gtk_widget_get_scale_factor(widget);
        ctx->viewport_width = (unsigned int)(scale * a->width);
        ctx->viewport_height = (unsigned int)(scale * a->height);
        w = ctx->viewport_width;
        h = ctx->viewport_height;
        display = ctx->x_display;
        window = ctx->x_window;
        // A size may arrive before the window exists; then it is only stored. Otherwise this waits
        // for a drawing in progress, taking context_mutex inside the canvas lock.
        if (display != nullptr && window != 0) {
            std::lock_guard<std::mutex> gl_guard(ctx->context_mutex);
            XMoveResizeWindow(display, window, 0, 0, w > 0 ? w : 1, h > 0 ? h : 1);
            // GTK's main loop does not serve this connection, so the request could otherwise stay
            // in the output buffer.
            XFlush(display);
        }
    }
}

void on_size_allocate(GtkWidget *widget, GdkRectangle *allocation, gpointer data)
{
    apply_allocation(static_cast<video_canvas_t *>(data), widget, allocation);
}

// A change of monitors can bring another scale factor while the allocation stays the same, so the
// viewport is worked out again from the present allocation.
void on_monitors_changed(GdkScreen *screen, gpointer data)
{
    video_canvas_t *canvas = static_cast<video_canvas_t *>(data);
    GtkWidget *widget = canvas_host(canvas)->drawing_widget;
    GtkAllocation a;
    gtk_widget_get_allocation(widget, &a);
    apply_allocation(canvas, widget, &a);
}

// Builds all that needs a real window: the X window with its context, the shader programs, the
// vertex buffer and the two textures. The render thread comes last. The canvas lock is held
// throughout, so the other threads do not see a half-built context.
void on_widget_realized(GtkWidget *widget, gpointer data)
{
    video_canvas_t *canvas = static_cast<video_canvas_t *>(data);
    canvas_locked guard(canvas);
    opengl_context_t *ctx = context_of(canvas);
    if (ctx == nullptr) {
        return;
    }
    GtkAllocation a;
    gtk_widget_get_allocation(widget, &a);
    int scale = gtk_widget_get_scale_factor(widget);
    ctx->allocation_width = a.width;
    ctx->allocation_height = a.height;
    ctx->viewport_width = (unsigned int)(scale * a.width);
    ctx->viewport_height = (unsigned int)(scale * a.height);
    create_x11_window(canvas, ctx);

    glXMakeCurrent(ctx->x_display, ctx->x_window, ctx->gl_context);
    if (!ctx->legacy) {
        ctx->programs[PROGRAM_BUILTIN] = load_shader_program("builtin.frag");
        ctx->programs[PROGRAM_BUILTIN_INTERLACED] = load_shader_program("builtin-interlaced.frag");
        ctx->programs[PROGRAM_BICUBIC] = load_shader_program("bicubic.frag");
        ctx->programs[PROGRAM_BICUBIC_INTERLACED] = load_shader_program("bicubic-interlaced.frag");
        // 24 floats, 96 bytes: 64 of positions, then 32 of texture coordinates for variant 0. The
        // buffer is dynamic because draw_core rewrites its last part.
        float data96[24];
        memcpy(data96, positions, sizeof positions);
        memcpy(data96 + 16, flip_tex[0], sizeof flip_tex[0]);
        glGenBuffers(1, &ctx->vbo);
        glBindBuffer(GL_ARRAY_BUFFER, ctx->vbo);
        glBufferData(GL_ARRAY_BUFFER, sizeof data96, data96, GL_DYNAMIC_DRAW);
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        glGenVertexArrays(1, &ctx->vao);
        // The new buffer starts with variant 0. With an older value kept here, draw_core could
        // skip a rewrite it needs.
        last_flip_variant = 0;
    }
    glGenTextures(1, &ctx->current_texture);
    glGenTextures(1, &ctx->previous_texture);
    // Released on this thread, because the render thread could not make the context current while
    // it is current here.
    glXMakeCurrent(ctx->x_display, None, nullptr);

    // From now on refresh_rect and the frame clock push jobs; as long as this is null they do not.
    ctx->render_thread = render_thread_create(render_job, canvas);
    ctx->monitors_changed_id = g_signal_connect(gtk_widget_get_screen(widget), "monitors_changed",
                                                G_CALLBACK(on_monitors_changed), canvas);
}

// Takes the child window away before GTK destroys its parent. The context structure itself stays
// until destroy_context.
void on_widget_unrealized(GtkWidget *widget, gpointer data)
{
    video_canvas_t *canvas = static_cast<video_canvas_t *>(data);
    opengl_context_t *ctx = context_of(canvas);
    if (ctx == nullptr) {
        return;
    }
    // The screen outlives the widget, so the handler must be removed or it would still be called
    // with this canvas.
    if (ctx->monitors_changed_id != 0) {
        g_signal_handler_disconnect(gtk_widget_get_screen(widget), ctx->monitors_changed_id);
        ctx->monitors_changed_id = 0;
    }
    canvas_locked guard(canvas);
    render_frame_key_forget(ctx->frame_key);  // the next window needs a new texture
    // Waits for a drawing in progress. A later one finds x_window at 0 and returns before it
    // touches GL.
    std::lock_guard<std::mutex> gl_guard(ctx->context_mutex);
    if (ctx->x_display != nullptr && ctx->x_window != 0) {
        XDestroyWindow(ctx->x_display, ctx->x_window);
        XFlush(ctx->x_display);
        ctx->x_window = 0;
    }
}

// Only sets up the bookkeeping and the signal handlers. The X window and the GL context have to
// wait for "realize", as the widget has no window before that.
void opengl_renderer_create_widget(video_canvas_t *canvas)
{
    canvas_locked guard(canvas);
    opengl_log = log_open("OpenGL");
    opengl_context_t *ctx = new opengl_context_t;
    ctx->canvas_lock = &canvas->lock;
    ctx->render_queue = render_queue_new();
    ctx->frame_key = render_frame_key_new();
    video_canvas_host_s *host = canvas_host(canvas);
    host->renderer_context = ctx;
    GtkWidget *widget = host->drawing_widget;
    ui_signal_connect_locked(widget, "realize", G_CALLBACK(on_widget_realized), canvas,
                             "\"realize\"[G_CALLBACK (on_widget_realized)]");
    ui_signal_connect_locked(widget, "unrealize", G_CALLBACK(on_widget_unrealized), canvas,
                             "\"unrealize\"[G_CALLBACK (on_widget_unrealized)]");
    g_signal_connect(widget, "size-allocate", G_CALLBACK(on_size_allocate), canvas);
}

// Takes over the size and pixel aspect of the frames to come. The frame key is forgotten so that
// the next frame is converted at the new size even if its content is unchanged.
void opengl_renderer_update_context(video_canvas_t *canvas, unsigned int width,
                                    unsigned int height)
{
    canvas_locked guard(canvas);
    opengl_context_t *ctx = context_of(canvas);
    if (ctx == nullptr) {
        return;
    }
    ctx->frame_width = width;
    ctx->frame_height = height;
    ctx->frame_aspect = canvas->geometry->pixel_aspect_ratio;
    render_frame_key_forget(ctx->frame_key);
}

void opengl_renderer_destroy_context(video_canvas_t *canvas)
{
    canvas_locked guard(canvas);
    opengl_context_t *ctx = context_of(canvas);
    if (ctx == nullptr) {
        return;
    }
    render_queue_free(ctx->render_queue);
    render_frame_key_free(ctx->frame_key);
    delete ctx;
    canvas_host(canvas)->renderer_context = nullptr;
}

// Turns the emulated picture into a frame for the render thread, in three steps: reserve a buffer
// under the lock, convert without it, then queue the result under the lock. xs and ys are the
// position in the source, xi and yi the position in the frame.
void opengl_renderer_refresh_rect(video_canvas_t *canvas, unsigned int xs, unsigned int ys,
                                  unsigned int xi, unsigned int yi, unsigned int w,
                                  unsigned int h)
{
    pthread_mutex_lock(&canvas->lock);
    opengl_context_t *ctx = context_of(canvas);
    if (ctx == nullptr || ctx->render_queue == nullptr || ctx->frame_width == 0
        || ctx->frame_height == 0) {
        pthread_mutex_unlock(&canvas->lock);
        return;
    }
    // A frame that would give the picture the render thread already has is
    // not converted again: the render thread only draws it once more (the
    // window may have changed size, flips or filter meanwhile).
    const unsigned int rect[6] = {xs, ys, xi, yi, w, h};
    if (ctx->render_thread != nullptr && render_frame_key_same(ctx->frame_key, canvas, rect)) {
        render_thread_push_job(ctx->render_thread, RENDER_JOB_RENDER);
        pthread_mutex_unlock(&canvas->lock);
        return;
    }
    // Four bytes a pixel: a frame of 384x272 needs 417792 bytes.
    render_backbuffer_t *buffer = render_queue_get_empty_backbuffer(
        ctx->render_queue, (int)(ctx->frame_width * ctx->frame_height * 4));
    if (buffer == nullptr) {
        pthread_mutex_unlock(&canvas->lock);
        return;  // both buffers in use: this frame is dropped
    }
    // Size and field go with the buffer, so that the conversion and the upload agree even if
    // update_context sets a new size meanwhile.
    buffer->width = (int)ctx->frame_width;
    buffer->height = (int)ctx->frame_height;
    buffer->pixel_aspect_ratio = ctx->frame_aspect;
    buffer->interlaced = canvas->render_config->interlaced != 0;
    buffer->interlace_field = canvas->render_config->interlace_field;
    // The conversion is the long part, so the UI and render threads are not held up by it. The
    // buffer is neither in the pool nor in the queue now, so no other thread uses it.
    pthread_mutex_unlock(&canvas->lock);

    // Clip the rectangle to the frame so that a stale size never writes past it.
    if (xi < (unsigned int)buffer->width && yi < (unsigned int)buffer->height) {
        // With a frame width of 384 and xi = 300, a w of 100 becomes 84. The test above also keeps
        // these unsigned subtractions from wrapping around.
        w = std::min(w, (unsigned int)buffer->width - xi);
        h = std::min(h, (unsigned int)buffer->height - yi);
        video_canvas_draw_frame(canvas, buffer->pixels, w, h, xs, ys, xi, yi,
                                (unsigned int)buffer->width * 4);
    }

    pthread_mutex_lock(&canvas->lock);
    if (ctx->render_thread != nullptr) {
        // The frame is queued before the job is pushed, so that the job finds it. The key is
        // stored only here: a dropped frame must not count as one the render thread already has.
        render_queue_enqueue_for_display(ctx->render_queue, buffer);
        render_thread_push_job(ctx->render_thread, RENDER_JOB_RENDER);
        render_frame_key_store(ctx->frame_key);
    } else {
        // Without a thread no one would take the frame from the queue, so the buffer goes straight
        // back.
        render_queue_return_to_pool(ctx->render_queue, buffer);
    }
    pthread_mutex_unlock(&canvas->lock);
}

// Runs on the UI thread with each tick of GTK's frame clock. It does the GTK part of what render
// found out, since the render thread makes no GTK calls.
void opengl_renderer_on_ui_frame_clock(GdkFrameClock *clock, video_canvas_t *canvas)
{
    ui_statusbar_update();
    canvas_locked guard(canvas);
    opengl_context_t *ctx = context_of(canvas);
    if (ctx == nullptr) {
        return;
    }
    GtkWidget *widget = canvas_host(canvas)->drawing_widget;
    // The size request follows the picture drawn last; before the first one there is no size to
    // ask for.
    if (widget != nullptr && ctx->display_width > 0) {
        gtk_widget_set_size_request(widget, (int)ctx->display_width, (int)ctx->display_height);
    }
    // In these states the emulation delivers no frames, so the clock asks for the drawing instead.
    // Otherwise a resize or a changed filter would not show until the machine runs on.
    if (ctx->render_thread != nullptr
        && (ui_pause_active() || monitor_is_open() || machine_is_jammed())) {
        render_thread_push_job(ctx->render_thread, RENDER_JOB_RENDER);
    }
}

// Fills the colour tables used by the frame conversion in the byte order that upload hands to GL:
// red, green, blue, alpha in memory. Without a palette the tables stay as they are.
void opengl_renderer_set_palette(video_canvas_t *canvas)
{
    palette_t *palette = canvas->palette;
    if (palette == nullptr) {
        return;
    }
    video_render_config_t *config = canvas->render_config;
    // At most 256 entries are used. Red 0x12, green 0x34 and blue 0x56 give 0xff563412, whose
    // lowest byte, red, comes first in memory on a little-endian host.
    for (unsigned int i = 0; i < palette->num_entries && i < 256; i++) {
        const palette_entry_t &e = palette->entries[i];
        video_render_set_pixel_value(
            config, i, 0xff000000u | (uint32_t)e.blue << 16 | (uint32_t)e.green << 8 | e.red, 32);
    }
    // The same layout for single components: the value 0x80 is 0x80 as red, 0x8000 as green and
    // 0x800000 as blue.
    for (uint32_t v = 0; v < 256; v++) {
        video_render_set_component_bits(&config->tables, v, v, v << 8, v << 16);
    }
    // Pixels are fully opaque; the half-strength blend in draw_legacy counts on an alpha of 1.
    video_render_set_alpha_bits(&config->tables, 0xff000000u);
    video_render_rebuild_gamma(config);
}

}  // namespace

// The entries are matched by position with renderer_backend_t. create_widget, destroy_context and
// set_palette have the same signature, so the compiler would not notice if they were exchanged.
const renderer_backend_t opengl_backend = {
    opengl_renderer_create_widget,  opengl_renderer_update_context,
    opengl_renderer_destroy_context, opengl_renderer_refresh_rect,
    opengl_renderer_on_ui_frame_clock, opengl_renderer_set_palette,
};
