// The WiC64's trace output on the "WiC64" log channel: coloured lines and hex
// dumps, shown while "WIC64Logenabled" is set and "WIC64LogLevel" reaches a
// line's level. The security token is masked in every line.
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "framework/core/log.h"
#include "ports/userport/wic64_internal.h"

namespace {

log_t wic64_log = LOG_ERR;

const char *colour_prefix(int colour)
{
    switch (colour) {
        case WIC64_HOST:
            return "\x1b[94;40m";
        case WIC64_DEVICE:
            return "\x1b[92;40m";
        case WIC64_ERROR:
            return "\x1b[91;40m";
        default:
            return "";
    }
}

void out_line(int colour, const std::string &text)
{
    if (wic64_log == LOG_ERR) {
        wic64_log = log_open("WiC64");
    }
    log_message(wic64_log, "%s%s\x1b[0m", colour_prefix(colour), wic64_mask(text).c_str());
}

}  // namespace

std::string wic64_mask(const std::string &text)
{
    const char *token = wic64_set.token;
    if (token == nullptr || token[0] == '\0') {
        return text;
    }
    std::string out = text;
    size_t n = strlen(token);
    for (size_t at = out.find(token); at != std::string::npos; at = out.find(token, at + 4)) {
        out.replace(at, n, "****");
    }
    return out;
}

void wic64_log_message(const char *text)
{
    if (wic64_log == LOG_ERR) {
        wic64_log = log_open("WiC64");
    }
    log_message(wic64_log, "%s", text);
}

bool wic64_tracing(int level)
{
    return wic64_set.log_enabled && wic64_set.log_level >= level;
}

void wic64_trace(int level, int colour, const char *fmt, ...)
{
    if (!wic64_tracing(level)) {
        return;
    }
    // Masked before the line is cut to 255 characters, so that no part of
    // the token is left at the cut.
    std::string line(WIC64_URL_MAX * 2, '\0');
    va_list ap;
    va_start(ap, fmt);
    int n = vsnprintf(line.data(), line.size(), fmt, ap);
    va_end(ap);
    line.resize(n < 0 ? 0 : std::min((size_t)n, line.size() - 1));
    std::string masked = wic64_mask(line);
    if (masked.size() > 255) {
        masked.resize(255);
    }
    out_line(colour, masked);
}

void wic64_hexdump(int level, const uint8_t *data, size_t len)
{
    if (!wic64_tracing(level) || data == nullptr || len == 0) {
        return;
    }
    // The token is masked in the bytes, so that a line break cannot split it.
    std::string bytes(reinterpret_cast<const char *>(data), len);
    bytes = wic64_mask(bytes);
    const char *offset_format = wic64.big_loader ? "%08x: " : "%04x: ";
    size_t lines = 0;
    for (size_t at = 0; at < bytes.size(); at += 16) {
        char buf[32];
        if (wic64_set.hexdump_lines > 0 && lines == (size_t)wic64_set.hexdump_lines) {
            snprintf(buf, sizeof buf, offset_format, (unsigned)at);
            out_line(WIC64_NONE, std::string(buf) + "...");
            return;
        }
        snprintf(buf, sizeof buf, offset_format, (unsigned)at);
        std::string line = buf;
        std::string chars;
        for (size_t i = at; i < at + 16; i++) {
            if (i < bytes.size()) {
                uint8_t b = (uint8_t)bytes[i];
                snprintf(buf, sizeof buf, "%02x ", b);
                line += buf;
                chars += b >= 0x20 && b < 0x7f ? (char)b : '.';
            } else {
                line += "   ";
            }
        }
        out_line(WIC64_NONE, line + "|" + chars + "|");
        lines++;
    }
}
