// The ffmpeg child of a recording: started on an argument vector (no shell),
// fed raw RGB frames and 16-bit samples over two local TCP connections, and
// writing into a temporary file beside the target that gets the target's
// name only when ffmpeg ended with status 0.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "video/output/coproc.h"
#include "video/output/gfxoutput.h"
#include "video/output/ffmpegexedrv_internal.h"

namespace {

// Runs one recording at a time, with its whole state in st. ffmpegexe_stream_start reserves a
// temporary file and starts the sound recorder, whose soundmovie_init call launches ffmpeg,
// because only then are the sample rate and channel count known. From then on soundmovie_encode
// sends samples and ffmpegexe_stream_frame sends pictures, dropping or repeating a picture to stay
// with the sound clock. ffmpegexe_stream_close stops the sound, closes both sockets so that ffmpeg
// sees the end of its input, waits for it and renames or removes the temporary file.
constexpr int FIRST_VIDEO_PORT = 53248;
constexpr int LAST_AUDIO_PORT = 57342;
constexpr int CONNECT_TRIES = 5000;       // 1 ms apart, while the child runs
constexpr int FINISH_TIMEOUT_MS = 10000;  // for ffmpeg to finish its file

// State of one recording, put back to these defaults before a start and after a close. The pointer
// in sound_buffer leads into samples, so samples must not be resized while the sound side holds
// the buffer. video_frames and audio_frames are the two clocks that ffmpegexe_stream_frame
// compares.
struct stream_t {
    ffmpegexe_settings_t settings{};
    std::string target;
    std::string temp;
    unsigned int width = 0;
    unsigned int height = 0;
    double fps = 0;
    double period = 0;
    unsigned long video_frames = 0;
    unsigned long audio_frames = 0;
    std::vector<uint8_t> rgb;
    std::vector<int16_t> samples;
    soundmovie_buffer_t sound_buffer{nullptr, 0, 0};
    int rate = -1;
    int channels = 0;
    int video_socket = -1;
    int audio_socket = -1;
    pid_t child = -1;
    bool active = false;   // set up by the start, until the close
    bool streaming = false;  // ffmpeg runs and both connections stand
    bool failed = false;     // ffmpeg could not be started or connected
};

stream_t st;
// The ports live outside st because they must survive its reset between recordings. They move in
// pairs, video on the even port and audio on the odd one above it.
int video_port = FIRST_VIDEO_PORT;
int audio_port = FIRST_VIDEO_PORT + 1;

// A stream needs both a codec list in the format and a chosen codec. The command line, the
// listeners and the senders all ask this same question, so ffmpeg never waits for an input that is
// not served.
bool audio_on()
{
    return st.settings.has_audio_list && st.settings.audio_codec != 0;
}

bool video_on()
{
    return st.settings.has_video_list && st.settings.video_codec != 0;
}

// Returns 0 only when the whole block is out, since send may accept just a part of it.
// MSG_NOSIGNAL turns a vanished ffmpeg into a -1 here instead of a SIGPIPE that would end this
// process.
int send_all(int fd, const void *data, size_t size)
{
    const auto *p = static_cast<const uint8_t *>(data);
    while (size > 0) {
        ssize_t n = send(fd, p, size, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return -1;
        }
        p += n;
        size -= (size_t)n;
    }
    return 0;
}

// The two inputs: ffmpeg connects to ports this process listens on, so no
// other program can take a port and receive the recording in its place.
int listen_on(int port)
{
    // Close-on-exec keeps the listener out of the ffmpeg child.
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return -1;
    }
    int one = 1;
    // Lets a port be bound again while old connections on it still linger in TIME_WAIT.
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons((uint16_t)port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) < 0 || listen(fd, 1) < 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// Waits for ffmpeg's connection while the child runs.
int accept_input(int &listener, const char *what)
{
    int fd = -1;
    // Each try polls for 1 ms, so the wait lasts about five seconds at most and ends early when
    // the child has died.
    for (int waited = 0; waited < CONNECT_TRIES && fd < 0; ++waited) {
        if (!coproc_running(st.child, nullptr)) {
            break;
        }
        pollfd p = {listener, POLLIN, 0};
        if (poll(&p, 1, 1) == 1) {
            fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        }
    }
    // The listener serves a single connection. Setting the caller's variable to -1 keeps
    // start_child from closing the same descriptor again.
    close(listener);
    listener = -1;
    if (fd < 0) {
        log_error(ffmpegexe_log, "ffmpegexedrv: Error connecting %s socket", what);
        return -1;
    }
    log_message(ffmpegexe_log, "ffmpegexedrv: %s connected", what);
    return fd;
}

// printf takes the decimal sign from the locale, but ffmpeg expects a point: "50,125000" becomes
// "50.125000".
std::string fps_text(double fps)
{
    char text[64];
    snprintf(text, sizeof text, "%f", fps);
    for (char *c = text; *c != '\0'; ++c) {
        if (*c == ',') {
            *c = '.';
        }
    }
    return text;
}

// Options placed before an "-i" belong to that input, and those after the last input belong to the
// output, so the order of the blocks matters. Ports, rate and channels are read from the current
// state; open_listeners and soundmovie_init must have settled them first.
std::vector<std::string> command_line()
{
    std::string fps = fps_text(st.fps);
    std::vector<std::string> a = {"ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "quiet"};
    auto add = [&a](std::initializer_list<std::string> more) { a.insert(a.end(), more); };
    if (video_on()) {
        add({"-f", "rawvideo", "-pixel_format", "rgb24", "-framerate", fps, "-r", fps, "-s",
             std::to_string(st.width) + "x" + std::to_string(st.height), "-thread_queue_size", "512", "-i",
             "tcp://127.0.0.1:" + std::to_string(video_port)});
    }
    if (audio_on()) {
        // "-ss 4" on this input skips its first four seconds, the part that send_lead_in_silence
        // fills.
        add({"-f", "s16le", "-acodec", "pcm_s16le", "-ac", std::to_string(st.channels), "-ar",
             std::to_string(st.rate), "-ss", "4", "-thread_queue_size", "512", "-i",
             "tcp://127.0.0.1:" + std::to_string(audio_port)});
    }
    add({"-y", "-f", st.settings.format, "-shortest"});
    if (video_on()) {
        add({"-framerate", fps, "-r", fps, "-vcodec", ffmpegexe_codec_name(st.settings.video_codec), "-b:v",
             std::to_string(st.settings.video_bitrate)});
    }
    if (audio_on()) {
        add({"-acodec", ffmpegexe_codec_name(st.settings.audio_codec), "-b:a",
             std::to_string(st.settings.audio_bitrate)});
    }
    // "file:" keeps ffmpeg from reading a protocol or an option from the name
    add({"file:" + st.temp});
    return a;
}

// Sends the whole picture in st.rgb; raw video has no frame marks, so each call must deliver
// exactly width * height * 3 bytes.
int send_video(void)
{
    if (st.video_socket < 0) {
        log_error(ffmpegexe_log, "FFMPEG: write_video_frame ffmpeg_video_socket is 0 (framecount:%lu)",
                  st.video_frames);
        return -1;
    }
    return send_all(st.video_socket, st.rgb.data(), st.rgb.size());
}

// Fills ffmpeg's input buffers with four seconds of silence, which the
// input's start offset drops again.
int send_lead_in_silence(void)
{
    // Bytes of one channel for one frame at 2 bytes a sample. Without halving, 44100 Hz at 50 fps
    // gives 1764 bytes; 200 rounds make 352800 bytes, four seconds of mono. Stereo sends each
    // block twice.
    double per_frame = st.rate * 2 / st.fps;
    if (st.settings.halve_framerate) {
        per_frame /= 2;
    }
    std::vector<uint8_t> silence((size_t)per_frame, 0);
    long rounds = std::lround(st.fps * 4);
    for (long i = 0; i < rounds; ++i) {
        for (int c = 0; c < (st.channels == 2 ? 2 : 1); ++c) {
            if (send_all(st.audio_socket, silence.data(), silence.size()) < 0) {
                log_error(ffmpegexe_log, "ffmpegexedrv: Error writing to AUDIO socket");
                return -1;
            }
        }
    }
    return 0;
}

// Steps to the next pair and wraps after 57342:57343, since the following audio port, 57345, less
// 2 is no longer below the limit.
void next_ports(void)
{
    video_port += 2;
    audio_port += 2;
    if (audio_port - 2 >= LAST_AUDIO_PORT) {
        video_port = FIRST_VIDEO_PORT;
        audio_port = FIRST_VIDEO_PORT + 1;
    }
}

void close_fd(int &fd)
{
    if (fd >= 0) {
        close(fd);
        fd = -1;
    }
}

// The ports of this recording, or the next free pair.
bool open_listeners(int &video_listener, int &audio_listener)
{
    // When either port is taken both listeners are dropped and the pair moves on together, for up
    // to 64 pairs. A stream that is switched off leaves its listener at -1 and does not count as a
    // failure.
    for (int attempt = 0; attempt < 64; ++attempt) {
        video_listener = video_on() ? listen_on(video_port) : -1;
        audio_listener = audio_on() ? listen_on(audio_port) : -1;
        if ((video_listener >= 0 || !video_on()) && (audio_listener >= 0 || !audio_on())) {
            return true;
        }
        close_fd(video_listener);
        close_fd(audio_listener);
        next_ports();
    }
    return false;
}

// Runs ffmpeg and takes its two connections; 0 when streaming, else -1.
int start_child(void)
{
    int video_listener = -1, audio_listener = -1;
    // The listeners must stand before ffmpeg is spawned, as it connects to them on its own. This
    // may also change the ports, so the command line is built afterwards.
    if (!open_listeners(video_listener, audio_listener)) {
        log_error(ffmpegexe_log, "ffmpegexedrv: Error connecting %s socket", "VIDEO");
        return -1;
    }
    std::vector<std::string> args = command_line();
    std::vector<char *> argv;
    for (std::string &s : args) {
        // argv only points into the strings of args, which therefore must stay unchanged until the
        // spawn is done.
        argv.push_back(s.data());
    }
    argv.push_back(nullptr);
    st.child = coproc_spawn(argv.data(), nullptr);
    int result = -1;
    // Each branch of this chain is a step that ends the start when it fails; the last branch is
    // reached only when all of them passed. The video connection comes first because ffmpeg opens
    // its inputs in command line order.
    if (st.child < 0) {
        log_error(ffmpegexe_log, "Cannot fork process '%s'.", "ffmpeg");
    } else if (video_on() && (st.video_socket = accept_input(video_listener, "VIDEO")) < 0) {
    } else if (std::fill(st.rgb.begin(), st.rgb.end(), 0), video_on() && audio_on() && send_video() < 0) {
        // a first black frame lets ffmpeg go on to open the sound input
    } else if (audio_on() && ((st.audio_socket = accept_input(audio_listener, "AUDIO")) < 0
                              || send_lead_in_silence() < 0)) {
    } else {
        log_message(ffmpegexe_log, "ffmpegexedrv: pipes are ready");
        st.streaming = true;
        result = 0;
    }
    // Closes a listener that accept_input never got to, for example the audio one after the video
    // connection failed.
    close_fd(video_listener);
    close_fd(audio_listener);
    return result;
}

// Called by the sound side with its rate and channel count. Both are stored before start_child,
// whose command line and lead-in silence depend on them.
int soundmovie_init(int speed, int channels, soundmovie_buffer_t **buffer)
{
    st.sound_buffer.used = 0;
    *buffer = &st.sound_buffer;
    st.rate = speed;
    st.channels = channels;
    // Without an active recording this refuses. With a child already spawned it reports success
    // and starts no second one.
    if (!st.active || st.child >= 0) {
        return st.active ? 0 : -1;
    }
    if (start_child() < 0) {
        // Makes later frames return -1, and makes finish_child kill a child that was spawned but
        // not connected instead of waiting for it.
        st.failed = true;
        return -1;
    }
    return 0;
}

// used counts 16-bit samples over all channels: 1024 stereo samples are 2048 bytes and advance the
// sound clock by 512 frames. It is set to 0 on every path so that the buffer can be filled again,
// also when a video-only recording throws the samples away.
int soundmovie_encode(soundmovie_buffer_t *buffer)
{
    int result = 0;
    if (audio_on()) {
        if (st.audio_socket < 0) {
            log_error(ffmpegexe_log, "FFMPEG: ffmpegexe_soundmovie_encode ffmpeg_audio_socket is 0 (framecount:%lu)",
                      st.audio_frames);
            buffer->used = 0;
            return 0;
        }
        if (st.channels != 1 && st.channels != 2) {
            result = -1;
        } else if (send_all(st.audio_socket, buffer->buffer, (size_t)buffer->used * 2) < 0) {
            result = -1;
        } else {
            st.audio_frames += (unsigned long)(st.channels == 2 ? buffer->used / 2 : buffer->used);
        }
    }
    buffer->used = 0;
    return result;
}

// When the sound side ends, the whole recording is stopped, not just its audio stream.
void soundmovie_close(void)
{
    screenshot_stop_recording();
}

// The end of ffmpeg's file: committed under the target's name on status 0.
int finish_child(void)
{
    // ffmpeg was never spawned, so the reserved file is removed; having had one means a recording
    // was lost, hence -1.
    if (st.child < 0) {
        if (!st.temp.empty()) {
            unlink(st.temp.c_str());
        }
        return st.temp.empty() ? 0 : -1;
    }
    // The caller has closed the sockets by now; without that end of input ffmpeg would keep
    // reading and the wait would run out. A negative status leads to a kill.
    int status = st.failed ? -1 : coproc_wait(st.child, FINISH_TIMEOUT_MS);
    if (status < 0) {
        coproc_kill(st.child);
    }
    st.child = -1;
    // The temporary file lies in the target's folder, so the rename replaces an older target in
    // one step. With any other status the target stays untouched.
    if (status == 0 && rename(st.temp.c_str(), st.target.c_str()) == 0) {
        return 0;
    }
    unlink(st.temp.c_str());
    log_error(ffmpegexe_log, "ffmpeg did not complete '%s'; no file was written.", st.target.c_str());
    return -1;
}

}  // namespace

soundmovie_funcs_t ffmpegexe_soundmovie_funcs = {soundmovie_init, soundmovie_encode, soundmovie_close};

// Runs ffmpeg without arguments and compares the start of its output with its name. Six bytes
// decide, so reading stops there and the child is killed rather than waited for.
bool ffmpegexe_probe(void)
{
    char name[] = "ffmpeg";
    char *argv[] = {name, nullptr};
    int fd = -1;
    pid_t pid = coproc_spawn(argv, &fd);
    if (pid < 0) {
        log_error(ffmpegexe_log, "Cannot fork ffmpeg process '%s'.", "ffmpeg");
        return false;
    }
    char text[64] = {};
    size_t got = 0;
    // Reading at most 63 of the 64 zeroed bytes keeps the text terminated.
    while (got < 63) {
        ssize_t n = read(fd, text + got, 63 - got);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0 || (got += (size_t)n) >= 6) {
            break;
        }
    }
    close(fd);
    coproc_kill(pid);
    if (got < 6 || strncmp(text, "ffmpeg", 6) != 0) {
        log_error(ffmpegexe_log, "ffmpeg not found.\n");
        return false;
    }
    return true;
}

int ffmpegexe_stream_start(const ffmpegexe_settings_t &settings, const std::string &target,
                           unsigned int width, unsigned int height, double fps)
{
    // A recording still running is finished first, as the reset below would lose its child and
    // sockets.
    ffmpegexe_stream_close();
    st = stream_t{};
    st.settings = settings;
    st.target = target;
    // ffmpeg overwrites ("-y") a file made here, so a folder that cannot be
    // written fails now
    std::vector<char> name(target.begin(), target.end());
    // The array's size includes the terminating zero, so the vector holds a complete C string:
    // "a.mp4" becomes "a.mp4.tmpXXXXXX", and mkstemp replaces the six X.
    const char suffix[] = ".tmpXXXXXX";
    name.insert(name.end(), suffix, suffix + sizeof suffix);
    int fd = mkstemp(name.data());
    // Written as !(fps > 0) so that a NaN rate is refused along with zero and negative ones.
    if (fd < 0 || width == 0 || height == 0 || !(fps > 0)) {
        if (fd >= 0) {
            close(fd);
            unlink(name.data());
        }
        return -1;
    }
    // The mask can only be read by setting it, so it is put back at once. With a mask of 022 the
    // file gets mode 0644.
    mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);  // the usual permissions, not mkstemp's private ones
    close(fd);
    st.temp = name.data();
    st.width = width;
    st.height = height;
    st.fps = fps;
    st.period = 1.0 / fps;
    st.rgb.assign((size_t)width * height * 3, 0);
    st.samples.assign(2048, 0);
    st.sound_buffer = {st.samples.data(), 1024, 0};
    // Must be set before soundmovie_start, because soundmovie_init turns down an inactive
    // recording.
    st.active = true;
    // ffmpeg is started by the sound side: without it no file would come.
    if (soundmovie_start(&ffmpegexe_soundmovie_funcs) < 0) {
        log_error(ffmpegexe_log,
                  "ffmpegexedrv: the sound cannot be recorded now (network play); no file was written.");
        unlink(st.temp.c_str());
        st = stream_t{};
        return -1;
    }
    log_debug(ffmpegexe_log, "ffmpegexedrv: Initialized file successfully");
    return 0;
}

int ffmpegexe_stream_frame(screenshot_t *s)
{
    if (!st.streaming) {
        return st.failed ? -1 : 0;  // ffmpeg starts with the sound
    }
    unsigned long n = st.video_frames++;
    // With halving, frames 0, 2, 4 and so on are counted but not sent, which is why the time below
    // takes half of n / fps.
    if (st.settings.halve_framerate && n % 2 == 0) {
        return 0;
    }
    double video_time = n / st.fps * (st.settings.halve_framerate ? 0.5 : 1.0);
    double audio_time = st.rate > 0 ? (double)st.audio_frames / st.rate : 0;
    // the sound clock is followed only while there is a sound stream
    if (audio_on() && video_time - audio_time > 1.5 * st.period) {
        // The picture is ahead of the sound: it is dropped and its count taken back, so the video
        // clock waits. At 50 fps the limit is 0.03 s; frame 10 is at 0.2 s, and with 7350 samples
        // at 44100 Hz the sound is at 0.167 s, so the frame is dropped.
        st.video_frames = n;
        return 0;
    }
    unsigned int cx = gfxoutput_centre_offset(s->width, st.width);
    unsigned int cy = gfxoutput_centre_offset(s->height, st.height);
    for (unsigned int y = 0; y < st.height && y + cy < s->height; ++y) {
        const uint8_t *line = s->draw_buffer + (size_t)(s->y_offset + cy + y) * s->line_size + s->x_offset + cx;
        uint8_t *out = &st.rgb[(size_t)y * st.width * 3];
        for (unsigned int x = 0; x < st.width; ++x) {
            unsigned int index = line[x];
            // An index outside the palette leaves the pixel as it was in the previous picture.
            if (s->palette != nullptr && index < s->palette->num_entries) {
                out[x * 3] = s->palette->entries[index].red;
                out[x * 3 + 1] = s->palette->entries[index].green;
                out[x * 3 + 2] = s->palette->entries[index].blue;
            }
        }
    }
    if (video_on() && send_video() < 0) {
        return -1;
    }
    // The sound is ahead: the same picture goes out twice and counts twice. Only one repeat is
    // made per call, so a larger gap closes over several frames.
    if (audio_on() && audio_time - video_time > 1.5 * st.period) {
        ++st.video_frames;
        if (video_on() && send_video() < 0) {
            return -1;
        }
    }
    return 0;
}

int ffmpegexe_stream_close(void)
{
    if (!st.active) {
        return 0;
    }
    // Cleared before soundmovie_stop, so that a close arriving again through soundmovie_close
    // returns at once instead of finishing the child twice.
    st.active = false;
    st.streaming = false;
    soundmovie_stop();
    close_fd(st.video_socket);
    close_fd(st.audio_socket);
    int result = finish_child();
    // The next recording starts on a fresh pair rather than on ports that were just closed.
    next_ports();
    log_message(ffmpegexe_log, "prepare_port_numbers %d:%d", video_port, audio_port);
    log_debug(ffmpegexe_log, "ffmpegexedrv: Closed successfully");
    st = stream_t{};
    return result;
}

// Also true before ffmpeg has started; st.streaming is the flag for a running transfer.
bool ffmpegexe_stream_active(void)
{
    return st.active;
}

void ffmpegexe_stream_shutdown(void)
{
    ffmpegexe_stream_close();
}
