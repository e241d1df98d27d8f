// The key names a hotkeys file may use: GDK's key names, each with the value
// of its GDK key constant, sorted by byte-wise string order for the binary
// search. Several names share a value ("Prior" and "Page_Up"); the first of
// them in this order is the name the export writes.
#include "ui/actions/uihotkeys_keys.h"

#include <gdk/gdkkeysyms.h>

#include <cstring>
#include <iterator>
#include <string>

#include "framework/core/lib.h"

namespace {

// Uses one name twice, as the string and behind GDK_KEY_, so that name and value cannot drift
// apart: K(Page_Up) gives the name "Page_Up" and the value GDK_KEY_Page_Up. A name that GDK does
// not define fails to build.
#define K(name) {#name, GDK_KEY_##name}

// Has to stay sorted the way strcmp() sorts, or the binary search in ui_hotkeys_keysym_from_name()
// misses names. In ASCII digits come first, then capitals, the underscore and small letters, so
// ModeLock stands before Mode_switch and ZoomOut before a. Names that share a value follow the
// same order, which thereby decides the one that is written.
const ui_hotkeys_keysym_t key_table[] = {
    K(0), K(1), K(2), K(3),
    K(4), K(5), K(6), K(7),
    K(8), K(9), K(A), K(AE),
    K(Aacute), K(Acircumflex), K(AddFavorite), K(Adiaeresis),
    K(Agrave), K(ApplicationLeft), K(ApplicationRight), K(Aring),
    K(Atilde), K(AudioCycleTrack), K(AudioForward), K(AudioLowerVolume),
    K(AudioMedia), K(AudioMicMute), K(AudioMute), K(AudioNext),
    K(AudioPause), K(AudioPlay), K(AudioPreset), K(AudioPrev),
    K(AudioRaiseVolume), K(AudioRandomPlay), K(AudioRecord), K(AudioRepeat),
    K(AudioRewind), K(AudioStop), K(Away), K(B),
    K(Back), K(BackForward), K(BackSpace), K(Battery),
    K(Begin), K(Blue), K(Bluetooth), K(Book),
    K(Break), K(BrightnessAdjust), K(C), K(CD),
    K(Calculator), K(Calendar), K(Cancel), K(Ccedilla),
    K(Clear), K(Close), K(Community), K(ContrastAdjust),
    K(Copy), K(Cut), K(CycleAngle), K(D),
    K(DOS), K(Delete), K(Display), K(Documents),
    K(Down), K(E), K(ETH), K(Eacute),
    K(Ecircumflex), K(Ediaeresis), K(Egrave), K(Eject),
    K(End), K(Escape), K(Eth), K(Excel),
    K(Execute), K(Explorer), K(F), K(F1),
    K(F10), K(F11), K(F12), K(F13),
    K(F14), K(F15), K(F16), K(F17),
    K(F18), K(F19), K(F2), K(F20),
    K(F21), K(F22), K(F23), K(F24),
    K(F25), K(F26), K(F27), K(F28),
    K(F29), K(F3), K(F30), K(F31),
    K(F32), K(F33), K(F34), K(F35),
    K(F4), K(F5), K(F6), K(F7),
    K(F8), K(F9), K(Favorites), K(Finance),
    K(Find), K(Forward), K(FrameBack), K(FrameForward),
    K(G), K(Game), K(Go), K(Green),
    K(H), K(Help), K(Hibernate), K(History),
    K(Home), K(HomePage), K(HotLinks), K(I),
    K(Iacute), K(Icircumflex), K(Idiaeresis), K(Igrave),
    K(Insert), K(J), K(K), K(KP_0),
    K(KP_1), K(KP_2), K(KP_3), K(KP_4),
    K(KP_5), K(KP_6), K(KP_7), K(KP_8),
    K(KP_9), K(KP_Add), K(KP_Begin), K(KP_Decimal),
    K(KP_Delete), K(KP_Divide), K(KP_Down), K(KP_End),
    K(KP_Enter), K(KP_Equal), K(KP_F1), K(KP_F2),
    K(KP_F3), K(KP_F4), K(KP_Home), K(KP_Insert),
    K(KP_Left), K(KP_Multiply), K(KP_Next), K(KP_Page_Down),
    K(KP_Page_Up), K(KP_Prior), K(KP_Right), K(KP_Separator),
    K(KP_Space), K(KP_Subtract), K(KP_Tab), K(KP_Up),
    K(KbdBrightnessDown), K(KbdBrightnessUp), K(KbdLightOnOff), K(Keyboard),
    K(L), K(Launch0), K(Launch1), K(Launch2),
    K(Launch3), K(Launch4), K(Launch5), K(Launch6),
    K(Launch7), K(Launch8), K(Launch9), K(LaunchA),
    K(LaunchB), K(LaunchC), K(LaunchD), K(LaunchE),
    K(LaunchF), K(Left), K(LightBulb), K(Linefeed),
    K(LogOff), K(M), K(Mail), K(MailForward),
    K(Market), K(Meeting), K(Memo), K(Menu),
    K(MenuKB), K(MenuPB), K(Messenger), K(ModeLock),
    K(Mode_switch), K(MonBrightnessDown), K(MonBrightnessUp), K(Music),
    K(MyComputer), K(MySites), K(N), K(New),
    K(News), K(Next), K(Ntilde), K(O),
    K(Oacute), K(Ocircumflex), K(Odiaeresis), K(OfficeHome),
    K(Ograve), K(Ooblique), K(Open), K(OpenURL),
    K(Option), K(Oslash), K(Otilde), K(P),
    K(Page_Down), K(Page_Up), K(Paste), K(Pause),
    K(Phone), K(Pictures), K(PowerDown), K(PowerOff),
    K(Print), K(Prior), K(Q), K(R),
    K(RFKill), K(Red), K(Redo), K(Refresh),
    K(Reload), K(Reply), K(Return), K(Right),
    K(RockerDown), K(RockerEnter), K(RockerUp), K(RotateWindows),
    K(RotationKB), K(RotationPB), K(S), K(Save),
    K(ScreenSaver), K(ScrollClick), K(ScrollDown), K(ScrollUp),
    K(Scroll_Lock), K(Search), K(Select), K(SelectButton),
    K(Send), K(Shop), K(Sleep), K(Spell),
    K(SplitScreen), K(Standby), K(Start), K(Stop),
    K(Subtitle), K(Support), K(Suspend), K(Sys_Req),
    K(T), K(THORN), K(Tab), K(TaskPane),
    K(Terminal), K(Thorn), K(Time), K(ToDoList),
    K(Tools), K(TopMenu), K(TouchpadOff), K(TouchpadOn),
    K(TouchpadToggle), K(Travel), K(U), K(UWB),
    K(Uacute), K(Ucircumflex), K(Udiaeresis), K(Ugrave),
    K(Undo), K(Up), K(User1KB), K(User2KB),
    K(UserPB), K(V), K(VendorHome), K(Video),
    K(View), K(W), K(WLAN), K(WWAN),
    K(WWW), K(WakeUp), K(WebCam), K(WheelButton),
    K(WindowClear), K(Word), K(X), K(Xfer),
    K(Y), K(Yacute), K(Yellow), K(Z),
    K(ZoomIn), K(ZoomOut), K(a), K(aacute),
    K(acircumflex), K(acute), K(adiaeresis), K(ae),
    K(agrave), K(ampersand), K(apostrophe), K(aring),
    K(asciicircum), K(asciitilde), K(asterisk), K(at),
    K(atilde), K(b), K(backslash), K(bar),
    K(braceleft), K(braceright), K(bracketleft), K(bracketright),
    K(brokenbar), K(c), K(ccedilla), K(cedilla),
    K(cent), K(colon), K(comma), K(copyright),
    K(currency), K(d), K(degree), K(diaeresis),
    K(division), K(dollar), K(e), K(eacute),
    K(ecircumflex), K(ediaeresis), K(egrave), K(equal),
    K(eth), K(exclam), K(exclamdown), K(f),
    K(g), K(grave), K(greater), K(guillemotleft),
    K(guillemotright), K(h), K(hyphen), K(i),
    K(iTouch), K(iacute), K(icircumflex), K(idiaeresis),
    K(igrave), K(j), K(k), K(l),
    K(less), K(m), K(macron), K(masculine),
    K(minus), K(mu), K(multiply), K(n),
    K(nobreakspace), K(notsign), K(ntilde), K(numbersign),
    K(o), K(oacute), K(ocircumflex), K(odiaeresis),
    K(ograve), K(onehalf), K(onequarter), K(onesuperior),
    K(ooblique), K(ordfeminine), K(oslash), K(otilde),
    K(p), K(paragraph), K(parenleft), K(parenright),
    K(percent), K(period), K(periodcentered), K(plus),
    K(plusminus), K(q), K(question), K(questiondown),
    K(quotedbl), K(quoteleft), K(quoteright), K(r),
    K(registered), K(s), K(script_switch), K(section),
    K(semicolon), K(slash), K(space), K(ssharp),
    K(sterling), K(t), K(thorn), K(threequarters),
    K(threesuperior), K(twosuperior), K(u), K(uacute),
    K(ucircumflex), K(udiaeresis), K(ugrave), K(underscore),
    K(v), K(w), K(x), K(y),
    K(yacute), K(ydiaeresis), K(yen), K(z),
};

#undef K

// Catches a row lost or doubled while editing, but not a row in the wrong place. Adding a key
// means changing this number as well.
static_assert(std::size(key_table) == 464);

// Row i has the bit 1 << i. ui_hotkeys_label() picks rows by index and
// ui_hotkeys_modmask_to_text() writes them in this order, so moving a row affects both. The names
// are also the ones ui_hotkeys_parse_hotkey() accepts.
const ui_hotkeys_modifier_t modifier_table[] = {
    {1, "Alt", "Alt"},           {2, "Command", "Command ⌘"}, {4, "Control", "Control ⌃"},
    {8, "Hyper", "Hyper"},       {16, "Meta", "Meta"},            {32, "Option", "Option ⌥"},
    {64, "Shift", "Shift ⇧"}, {128, "Super", "Super"},
};

}  // namespace

// The table is static and constant: callers may keep the pointer and must not free it. count must
// not be null.
const ui_hotkeys_keysym_t *ui_hotkeys_key_table(size_t *count)
{
    *count = std::size(key_table);
    return key_table;
}

// Goes through the rows from the start, since they are sorted by name and not by value. Reading a
// name and writing it back can therefore change it: Page_Down comes out as "Next", which stands
// earlier in the table, and Prior as "Page_Up".
const char *ui_hotkeys_keysym_name(uint32_t keysym)
{
    for (const ui_hotkeys_keysym_t &row : key_table) {
        if (row.keysym == keysym) {
            return row.name;
        }
    }
    return nullptr;
}

// Binary search in the range from low up to, but not including, high. "Tab" takes three steps: mid
// 232 is Ograve, so low becomes 233; mid 348 is atilde, so high becomes 348; mid 290 is Tab.
uint32_t ui_hotkeys_keysym_from_name(const char *name)
{
    size_t low = 0;
    size_t high = std::size(key_table);
    while (low < high) {
        size_t mid = low + (high - low) / 2;
        int c = strcmp(name, key_table[mid].name);
        if (c == 0) {
            return key_table[mid].keysym;
        }
        if (c < 0) {
            high = mid;
        } else {
            // mid has been compared already; leaving it out makes the range shrink each time, so
            // the loop ends for unknown names too.
            low = mid + 1;
        }
    }
    // 0 can stand for an unknown name because no row has that value: even the digit key 0 is 0x30.
    return 0;
}

const ui_hotkeys_modifier_t *ui_hotkeys_modifier_table(size_t *count)
{
    *count = std::size(modifier_table);
    return modifier_table;
}

// The modifiers follow label_order and not their bits: mask 69, which is Alt 1, Control 4 and
// Shift 64, gives Control, Alt, Shift and then the key name. Bits outside the table are ignored.
char *ui_hotkeys_label(uint32_t keysym, uint32_t mask)
{
    const char *name = ui_hotkeys_keysym_name(keysym);
    if (name == nullptr) {
        return nullptr;
    }
    // Table indexes of Control, Alt, Option, Shift, Command, Super, Meta, Hyper.
    static const int label_order[] = {2, 0, 5, 6, 1, 7, 4, 3};
    std::string text;
    for (int i : label_order) {
        if ((mask & modifier_table[i].bit) != 0) {
            text += modifier_table[i].label;
            text += '+';
        }
    }
    text += name;
    return lib_strdup(text.c_str());
}

// Counterpart of the modifier loop in ui_hotkeys_parse_hotkey(), which reads this form back into
// the same mask. Here the table order counts, so mask 69 gives Alt, Control, Shift, each in its
// own angle brackets. The key name is not part of the result.
char *ui_hotkeys_modmask_to_text(uint32_t mask)
{
    std::string text;
    for (const ui_hotkeys_modifier_t &m : modifier_table) {
        if ((mask & m.bit) != 0) {
            text += '<';
            text += m.name;
            text += '>';
        }
    }
    return lib_strdup(text.c_str());
}
