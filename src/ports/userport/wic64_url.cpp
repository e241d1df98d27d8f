// The WiC64's text work that needs no network: URLs built from a command
// payload, the hexadecimal escapes of an encoded GET and the preference
// bodies of an HTTP 201 answer.
#include <algorithm>
#include <cstring>
#include <string>

#include "ports/userport/wic64_internal.h"

namespace {

// Turns raw payload or body bytes into strings through three independent functions that share no
// state. wic64_expand_url checks the payload's characters before it inserts the server, MAC and
// token, then tests the length of the result; a failure returns false with the message and legacy
// code in the output record. wic64_encode_escapes and wic64_parse_prefs have no failure result and
// make do with truncated or short input.
bool printable(uint8_t c)
{
    return c >= 0x20 && c < 0x7f;
}

std::string mac_digits(const std::string &mac)
{
    std::string out;
    for (char c : mac) {
        if (c != ':') {
            out += c;
        }
    }
    return out;
}

void replace_first(std::string &path, const char *what, const std::string &with)
{
    size_t at = path.find(what);
    if (at != std::string::npos) {
        path.replace(at, strlen(what), with);
    }
}

}  // namespace

bool wic64_expand_url(const uint8_t *payload, size_t len, const std::string &server,
                      const std::string &mac, const std::string &token, wic64_url_t *out)
{
    // The payload is a text: it ends at its first NUL.
    std::string text(reinterpret_cast<const char *>(payload), len);
    // The string is built with the full length first, then cut, so a payload without a NUL is kept
    // whole.
    text.resize(strnlen(text.c_str(), text.size()));
    auto fail = [out](const char *message, const char *legacy) {
        out->error = message;
        out->legacy = legacy;
        return false;
    };
    size_t pid = text.find("&pid=");
    if (pid != std::string::npos) {
        // The two bytes after "&pid=" may be raw binary, which the check below would reject. An
        // unprintable first byte becomes X and a second Y, so 0x05 0x41 turns into "XA".
        for (size_t i = 0; i < 2 && pid + 5 + i < text.size(); i++) {
            if (!printable((uint8_t)text[pid + 5 + i])) {
                text[pid + 5 + i] = i == 0 ? 'X' : 'Y';
                out->traces.push_back(i == 0 ? "patching &pid=X." : "patching &pid=.Y");
            }
        }
    }
    for (size_t i = 0; i < text.size(); i++) {
        if (!printable((uint8_t)text[i])) {
            char line[96];
            snprintf(line, sizeof line, "bad char '0x%02x' detected in URL at offet %d",
                     (uint8_t)text[i], (int)i);
            out->traces.push_back(line);
            return fail("Malformed URL", "!0");
        }
    }
    if (!text.empty() && text[0] == '!') {
        out->traces.push_back("URL starts with !, default server is: " + server);
        text = server + text.substr(1);
    }
    size_t scheme = 0;
    if (text.rfind("http://", 0) == 0) {
        scheme = 7;
    } else if (text.rfind("https://", 0) == 0) {
        scheme = 8;
    } else {
        out->traces.push_back("malformed URL: " + text);
        return fail("Malformed URL", "!0");
    }
    size_t slash = text.find('/', scheme);
    std::string host = text.substr(scheme, slash == std::string::npos ? std::string::npos : slash - scheme);
    // Without a slash the whole rest is the host and the path is empty; the URL built below still
    // gets a slash after the host.
    std::string path = slash == std::string::npos ? "" : text.substr(slash + 1);
    // Placeholders are replaced in the path only, and only at their first occurrence. The MAC goes
    // in without its colons, directly followed by the token.
    replace_first(path, "%mac", mac_digits(mac) + token);
    size_t ser = path.find("%ser");
    if (ser != std::string::npos) {
        path.replace(ser, 4, server);
        out->traces.push_back("temppath:" + path);
    }
    std::string url = text.substr(0, scheme) + host + "/" + path;
    // The payload's own characters are printable by now, so this strips bytes that came in with
    // the server, MAC or token.
    while (!url.empty() && !printable((uint8_t)url.back())) {
        url.pop_back();
    }
    // The extra 1 leaves room for a terminating NUL within WIC64_URL_MAX.
    if (url.size() + 1 > WIC64_URL_MAX) {
        return fail("URL too long (max 2000 bytes)", "!E");
    }
    out->url = url;
    return true;
}

std::vector<uint8_t> wic64_encode_escapes(const uint8_t *payload, size_t len)
{
    static const char hex[] = "0123456789abcdef";
    std::vector<uint8_t> out;
    size_t i = 0;
    while (i < len) {
        if (out.size() > WIC64_CMD_MAX - 1) {
            break;
        }
        // An escape is "<$", a 16-bit length with the low byte first, then that many raw bytes,
        // each written as two hex digits: 3c 24 02 00 0a ff gives "0aff". A "<$" without both
        // length bytes is copied as it stands.
        if (payload[i] == '<' && i + 1 < len && payload[i + 1] == '$' && i + 3 < len) {
            size_t n = payload[i + 2] | (payload[i + 3] << 8);
            size_t start = i + 4;
            // A length beyond the end of the payload is cut to the bytes that are left.
            n = std::min(n, len - start);
            for (size_t k = 0; k < n && out.size() <= WIC64_CMD_MAX - 1; k++) {
                out.push_back((uint8_t)hex[payload[start + k] >> 4]);
                out.push_back((uint8_t)hex[payload[start + k] & 15]);
            }
            i = start + n;
        } else {
            out.push_back(payload[i++]);
        }
    }
    // Adds nothing when the loop has reached the end; after a stop at the size limit it appends
    // the remaining payload unencoded.
    out.insert(out.end(), payload + i, payload + len);
    return out;
}

wic64_prefs_t wic64_parse_prefs(const uint8_t *body, size_t len)
{
    wic64_prefs_t p;
    std::string s(reinterpret_cast<const char *>(body), len);
    // The first byte is skipped whatever it is. The fields follow, separated by 0x01: after that
    // byte, "name", 0x01, "5", 0x01, "ok" gives key "name", value "5" and ret "ok". Missing fields
    // are not assigned, and ret keeps any further separators.
    size_t at = s.empty() ? 0 : 1;
    size_t k = s.find('\x01', at);
    if (k == std::string::npos) {
        p.key = s.substr(at);
    } else {
        p.key = s.substr(at, k - at);
        size_t v = s.find('\x01', k + 1);
        if (v == std::string::npos) {
            p.value = s.substr(k + 1);
        } else {
            p.value = s.substr(k + 1, v - k - 1);
            p.ret = s.substr(v + 1);
        }
    }
    // A key or value of 31 or more characters is dropped entirely, not shortened; 30 is the
    // longest kept.
    if (p.key.size() >= 31) {
        p.key.clear();
    }
    if (p.value.size() >= 31) {
        p.value.clear();
    }
    return p;
}
