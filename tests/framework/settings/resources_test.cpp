// Settings registry: registration, lookup without regard to case, setting and
// reading values, factory values, the network-play rules and the text forms.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "framework/core/lib.h"
#include "framework/settings/resources.h"
#include "framework/settings/resources_internal.h"
#include "settings_test_log.h"

namespace {

// A module's int variable with a setter that refuses values above a limit.
struct IntVar {
    // Matches none of the factory values in these tests, so a variable that still holds it was
    // never set.
    int value = -12345;
    int limit = 1000000;
    // Counts refused calls as well, because the setter adds to it before it checks the limit.
    int calls = 0;
};

int set_int_var(int v, void *param)
{
    IntVar *var = static_cast<IntVar *>(param);
    var->calls++;
    if (v > var->limit) {
        return -1;
    }
    // Reached only for accepted values, so a refusal leaves the old value in place.
    var->value = v;
    return 0;
}

// A module's string variable; the setter scribbles over the old text before
// freeing it, so that a caller passing the module's own string is caught.
struct StrVar {
    char *value = NULL;
    int calls = 0;
    bool refuse = false;
};

int set_str_var(const char *v, void *param)
{
    StrVar *var = static_cast<StrVar *>(param);
    var->calls++;
    if (var->refuse) {
        return -1;
    }
    // The copy is made before the old text is overwritten and freed. A caller that keeps using the
    // old pointer after the call finds X's or freed memory there, never the old text.
    char *copy = v != NULL ? lib_strdup(v) : NULL;
    if (var->value != NULL) {
        memset(var->value, 'X', strlen(var->value));
        lib_free(var->value);
    }
    var->value = copy;
    return 0;
}

// Network play as the registry sees it.
int fake_mode = 0;
// Works together with `fake_mode`: with mode 1 and no connection, fixed settings are locked but
// shared ones still apply directly; with mode 2 and a connection, shared changes are sent as
// events instead.
bool fake_connected = false;
std::vector<std::vector<uint8_t>> sent_events;

int fake_get_mode(void)
{
    return fake_mode;
}

bool fake_is_connected(void)
{
    return fake_connected;
}

// Stands in for sending an event. The bytes are copied, since `data` need only be valid during the
// call and the tests decode the event later.
void fake_event_record(unsigned int type, void *data, unsigned int size)
{
    EXPECT_EQ(type, 16u);
    const uint8_t *p = static_cast<const uint8_t *>(data);
    sent_events.emplace_back(p, p + size);
}

// Kept apart from `sent_events`: these are the records for the start of network play, not changes
// made while it runs. The type is stored too, because the closing record differs from the others
// in it.
std::vector<std::pair<unsigned int, std::vector<uint8_t>>> list_records;

void fake_record_in_list(event_list_t *list, unsigned int type, void *data, unsigned int size)
{
    const uint8_t *p = static_cast<const uint8_t *>(data);
    // The closing record comes with a NULL pointer and is stored as empty bytes. `list` is not
    // used, which is why a test can pass NULL for it.
    list_records.emplace_back(type, p != NULL ? std::vector<uint8_t>(p, p + size)
                                              : std::vector<uint8_t>());
}

const resources_netplay_ops_t fake_netplay = { fake_get_mode, fake_is_connected,
                                               fake_event_record, fake_record_in_list };

class Resources : public ::testing::Test {
protected:
    // The registry is given the addresses of these members, so it must not be used any more once
    // the fixture object is gone.
    IntVar speed, warp, fixed;
    StrVar name, shared_name;

    void SetUp() override
    {
        settings_test::fresh_registry();
        fake_mode = 0;
        fake_connected = false;
        sent_events.clear();
        list_records.clear();
        resources_set_netplay_ops(&fake_netplay);

        // FixedThing has the factory value 3 but the event-safe value 7, so a test can tell which
        // of the two was applied.
        const resource_int_t ints[] = {
            { "Speed", 100, RES_SHARING_LOCAL, 0, &speed.value, set_int_var, &speed },
            { "WarpMode", 0, RES_SHARING_SHARED, 0, &warp.value, set_int_var, &warp },
            { "FixedThing", 3, RES_SHARING_FIXED, 7, &fixed.value, set_int_var, &fixed },
            RESOURCE_INT_LIST_END
        };
        const resource_string_t strings[] = {
            { "MachineName", "okra", RES_SHARING_LOCAL, NULL, &name.value, set_str_var, &name },
            { "SharedName", "", RES_SHARING_SHARED, NULL, &shared_name.value, set_str_var,
              &shared_name },
            RESOURCE_STRING_LIST_END
        };
        ASSERT_EQ(resources_register_int(ints), 0);
        ASSERT_EQ(resources_register_string(strings), 0);
        // Calls each setter once, so the `calls` counters do not start at 0 in the tests. They
        // have to be compared with an earlier count or reset first.
        resources_set_defaults();
    }

    void TearDown() override
    {
        // Detaches the fake network play, then ends the registry, and only then frees the strings
        // that the registered settings refer to.
        resources_set_netplay_ops(NULL);
        settings_test::end_registry();
        lib_free(name.value);
        lib_free(shared_name.value);
    }
};

TEST_F(Resources, NamesAreFoundInAnyCaseAndVariantsAreDuplicates)
{
    for (const char *n : { "Speed", "speed", "SPEED", "sPeEd" }) {
        EXPECT_TRUE(resources_exists(n)) << n;
        EXPECT_EQ(resources_query_type(n), RES_INTEGER) << n;
    }
    EXPECT_EQ(resources_set_int("SPEED", 42), 0);
    int v = 0;
    EXPECT_EQ(resources_get_int("speed", &v), 0);
    EXPECT_EQ(v, 42);
    EXPECT_EQ(resources_query_type("machinename"), RES_STRING);
    EXPECT_EQ(resources_query_type("NoSuchThing"), -1);

    IntVar other;
    const resource_int_t dup[] = {
        { "sPEED", 1, RES_SHARING_LOCAL, 0, &other.value, set_int_var, &other },
        RESOURCE_INT_LIST_END
    };
    EXPECT_EQ(resources_register_int(dup), -1);
    // The refused duplicate must not have taken over the entry: the name still leads to the first
    // variable, and the setter of `other` is never called.
    EXPECT_EQ(resources_set_int("Speed", 43), 0);
    EXPECT_EQ(speed.value, 43);
    EXPECT_EQ(other.calls, 0);
}

TEST_F(Resources, ManySettingsStayReachableAfterTheTableGrows)
{
    // Well past the first 512 entries and with many names per hash chain.
    std::vector<IntVar> vars(1500);
    std::vector<std::string> names;
    for (size_t i = 0; i < vars.size(); i++) {
        names.push_back("Drive" + std::to_string(i) + "Type");
    }
    // A separate loop, so that all names are in place before the first c_str() is handed out. A
    // later push_back() could move the short strings and leave such pointers dangling.
    for (size_t i = 0; i < vars.size(); i++) {
        const resource_int_t row[] = {
            { names[i].c_str(), (int)i, RES_SHARING_LOCAL, 0, &vars[i].value, set_int_var,
              &vars[i] },
            RESOURCE_INT_LIST_END
        };
        ASSERT_EQ(resources_register_int(row), 0) << names[i];
    }
    resources_set_defaults();
    // Each factory value equals its index, so a lookup that lands on the wrong entry shows. The
    // step of 37 takes samples from 0 to 1480, across the whole table.
    for (size_t i = 0; i < vars.size(); i += 37) {
        int v = -1;
        ASSERT_EQ(resources_get_int_sprintf("drive%zutype", &v, i), 0);
        EXPECT_EQ(v, (int)i);
    }
    EXPECT_EQ(resources_set_int_sprintf("Drive%iType", 4711, 8), 0);
    EXPECT_EQ(vars[8].value, 4711);
    // Speed was registered before the table grew and has to be found afterwards too.
    EXPECT_EQ(speed.value, 100);
}

TEST_F(Resources, RegistrationStopsAtAnInconsistentRowKeepingEarlierRows)
{
    IntVar a, b, c;
    // RowC has no setter and ends the registration. RowD is valid on its own but comes after it,
    // so it must be missing too, while RowA and RowB stay.
    const resource_int_t rows[] = {
        { "RowA", 1, RES_SHARING_LOCAL, 0, &a.value, set_int_var, &a },
        { "RowB", 2, RES_SHARING_LOCAL, 0, &b.value, set_int_var, &b },
        { "RowC", 3, RES_SHARING_LOCAL, 0, &c.value, NULL, &c },
        { "RowD", 4, RES_SHARING_LOCAL, 0, &c.value, set_int_var, &c },
        RESOURCE_INT_LIST_END
    };
    EXPECT_EQ(resources_register_int(rows), -1);
    EXPECT_TRUE(resources_exists("RowA"));
    EXPECT_TRUE(resources_exists("RowB"));
    EXPECT_FALSE(resources_exists("RowC"));
    EXPECT_FALSE(resources_exists("RowD"));
    EXPECT_EQ(a.calls, 0) << "registration does not call the setter";

    StrVar s;
    // A string setting needs a factory value: NULL makes the row inconsistent, whereas "" is fine.
    const resource_string_t no_factory[] = {
        { "NoFactory", NULL, RES_SHARING_LOCAL, NULL, &s.value, set_str_var, &s },
        RESOURCE_STRING_LIST_END
    };
    EXPECT_EQ(resources_register_string(no_factory), -1);
    EXPECT_FALSE(resources_exists("NoFactory"));
}

TEST_F(Resources, ValueStringParsesNumbersStrictly)
{
    struct Case {
        const char *text;
        int result;
        int value;
    };
    // The prefixes work as in C, so "010" is octal and gives 8. "0xffffffff" fits in 32 bits and
    // is taken as the bit pattern of -1, while 99999999999 is too large. An expected value of 0
    // with result -1 means that the variable was left alone.
    const Case cases[] = {
        { "0x10", 0, 16 }, { "010", 0, 8 },     { "42", 0, 42 },    { "-5", 0, -5 },
        { "12abc", -1, 0 }, { "", -1, 0 },      { "0x", -1, 0 },    { "1 2", -1, 0 },
        { "0xffffffff", 0, -1 }, { "99999999999", -1, 0 },
    };
    for (const Case &c : cases) {
        speed.value = 0;
        speed.calls = 0;
        EXPECT_EQ(resources_set_value_string("Speed", c.text), c.result) << c.text;
        EXPECT_EQ(speed.value, c.value) << c.text;
        // Malformed text must be turned down before the setter is reached, not by the setter.
        EXPECT_EQ(speed.calls, c.result == 0 ? 1 : 0) << "setter called for " << c.text;
    }
    // The same text that is refused for an int is an ordinary value for a string setting.
    EXPECT_EQ(resources_set_value_string("MachineName", "12abc"), 0);
    EXPECT_STREQ(name.value, "12abc");
    EXPECT_EQ(resources_set_value_string("Nope", "1"), -1);
}

TEST_F(Resources, RefusalsMismatchesAndUnknownNames)
{
    speed.limit = 200;
    EXPECT_EQ(resources_set_int("Speed", 300), -1);
    EXPECT_EQ(speed.value, 100) << "a refused value leaves the old one";

    EXPECT_EQ(resources_set_int("MachineName", 1), -1);
    EXPECT_EQ(resources_set_string("Speed", "1"), -1);
    EXPECT_EQ(speed.value, 100);

    const char *s = "unchanged";
    EXPECT_EQ(resources_get_string("Speed", &s), -1);
    // On a type mismatch the result is cleared and does not keep what the caller had in it; the
    // int read below gives 0 instead of 99 in the same way.
    EXPECT_EQ(s, nullptr);
    int v = 99;
    EXPECT_EQ(resources_get_int("MachineName", &v), -1);
    EXPECT_EQ(v, 0);

    EXPECT_EQ(resources_set_int("NoSuchSetting", 1), -1);
    EXPECT_TRUE(settings_test::logged("Trying to assign value to unknown resource `NoSuchSetting'."));
    EXPECT_EQ(resources_get_int("NoSuchSetting", &v), -1);
    EXPECT_TRUE(settings_test::logged("Trying to read value from unknown resource `NoSuchSetting'."));
    EXPECT_EQ(resources_toggle("NoSuchSetting", NULL), -1);
    EXPECT_TRUE(
        settings_test::logged("Trying to toggle boolean value of unknown resource `NoSuchSetting'."));
    EXPECT_EQ(resources_set_default_int("NoSuchSetting", 1), -1);
    EXPECT_TRUE(settings_test::logged("Trying to assign default to unknown resource `NoSuchSetting'."));
}

TEST_F(Resources, GenericValueAccessFollowsTheType)
{
    // One value type carries both kinds: an int is cast into it, a string is passed as its
    // pointer. For reading, the caller has to pass an int * or a const char ** to match the type
    // of the setting.
    EXPECT_EQ(resources_set_value("Speed", (resource_value_t)55), 0);
    EXPECT_EQ(resources_set_value("MachineName", (resource_value_t) "new"), 0);
    int v = 0;
    const char *s = NULL;
    EXPECT_EQ(resources_get_value("Speed", &v), 0);
    EXPECT_EQ(resources_get_value("MachineName", &s), 0);
    EXPECT_EQ(v, 55);
    EXPECT_STREQ(s, "new");
    // The factory values are still the registered ones, although both current values have been
    // changed.
    EXPECT_EQ(resources_get_default_value("Speed", &v), 0);
    EXPECT_EQ(resources_get_default_value("MachineName", &s), 0);
    EXPECT_EQ(v, 100);
    EXPECT_STREQ(s, "okra");
}

TEST_F(Resources, ToggleAndReapply)
{
    int out = -1;
    EXPECT_EQ(resources_toggle("WarpMode", &out), 0);
    EXPECT_EQ(out, 1);
    EXPECT_EQ(warp.value, 1);
    // Written past the setter to get a value other than 0 or 1. Any non-zero value counts as on,
    // so the toggle gives 0.
    warp.value = 5;
    EXPECT_EQ(resources_toggle("WarpMode", &out), 0);
    EXPECT_EQ(out, 0);
    EXPECT_EQ(warp.value, 0);

    // The factory values have already been applied, so only the difference counts.
    int before = speed.calls;
    // The setter has to run even though the value stays the same.
    EXPECT_EQ(resources_reapply("Speed"), 0);
    EXPECT_EQ(speed.calls, before + 1);
    EXPECT_EQ(speed.value, 100);

    // The setter frees (and scribbles over) its old string: reapplying must not
    // hand it that very string.
    ASSERT_EQ(resources_set_string("MachineName", "Breadbox"), 0);
    EXPECT_EQ(resources_reapply("MachineName"), 0);
    EXPECT_STREQ(name.value, "Breadbox");
}

TEST_F(Resources, DefaultsGoOnPastARefusingSetter)
{
    speed.limit = 50;  // refuses its factory value 100
    speed.value = 7;
    warp.value = 9;
    fixed.value = 9;
    // A refused factory value is logged but does not count as a failure of the call, and the
    // settings after it are still set.
    EXPECT_EQ(resources_set_defaults(), 0);
    EXPECT_EQ(speed.value, 7);
    EXPECT_EQ(warp.value, 0);
    // This is the factory value 3, not the event-safe 7.
    EXPECT_EQ(fixed.value, 3);
    EXPECT_STREQ(name.value, "okra");
    EXPECT_TRUE(settings_test::logged("Cannot set int resource 'Speed' to default '100'"));
}

TEST_F(Resources, DefaultStringIsCopied)
{
    {
        std::string temporary = "from a machine model";
        ASSERT_EQ(resources_set_default_string("MachineName", temporary.c_str()), 0);
        // Overwrites the caller's text before the string goes out of scope, so a registry that had
        // kept the pointer would show it.
        temporary.assign(temporary.size(), '#');
    }
    std::string scratch(64, '?');  // reuse the freed memory
    resources_set_defaults();
    EXPECT_STREQ(name.value, "from a machine model");
    const char *def = NULL;
    ASSERT_EQ(resources_get_default_value("MachineName", &def), 0);
    EXPECT_STREQ(def, "from a machine model");

    EXPECT_EQ(resources_set_default_int("Speed", 120), 0);
    resources_set_defaults();
    EXPECT_EQ(speed.value, 120);
}

TEST_F(Resources, ConnectedNetworkPlaySendsSharedChanges)
{
    fake_mode = 2;
    fake_connected = true;

    EXPECT_EQ(resources_set_int("WarpMode", 1), 0);
    EXPECT_EQ(warp.value, 0) << "applied only when the event comes back";
    EXPECT_EQ(resources_set_string("SharedName", "abc"), 0);
    EXPECT_STREQ(shared_name.value, "");
    ASSERT_EQ(sent_events.size(), 2u);

    std::vector<uint8_t> int_event(sent_events[0]);
    // The 8 letters of the name, its NUL and 4 bytes of value make 13. The value therefore starts
    // at offset 9, where it may be unaligned, hence the memcpy().
    ASSERT_EQ(int_event.size(), strlen("WarpMode") + 5);
    EXPECT_STREQ((const char *)int_event.data(), "WarpMode");
    int sent_value;
    memcpy(&sent_value, int_event.data() + 9, 4);
    EXPECT_EQ(sent_value, 1);

    std::vector<uint8_t> str_event(sent_events[1]);
    // The layout is name, NUL, text, NUL: 10 + 1 + 3 + 1 = 15 bytes, with the text at offset 11.
    ASSERT_EQ(str_event.size(), strlen("SharedName") + strlen("abc") + 2);
    EXPECT_STREQ((const char *)str_event.data() + 11, "abc");

    // Local settings change at once; fixed ones are refused.
    EXPECT_EQ(resources_set_int("Speed", 33), 0);
    EXPECT_EQ(speed.value, 33);
    // The code -2 marks a refusal by the network-play rules; a refusing setter gives -1.
    EXPECT_EQ(resources_set_int("FixedThing", 1), -2);
    EXPECT_EQ(resources_toggle("FixedThing", NULL), -2);
    EXPECT_EQ(resources_reapply("FixedThing"), -2);
    EXPECT_EQ(fixed.value, 3);

    // The events applied on arrival.
    resources_set_value_event(int_event.data(), (int)int_event.size());
    resources_set_value_event(str_event.data(), (int)str_event.size());
    EXPECT_EQ(warp.value, 1);
    EXPECT_STREQ(shared_name.value, "abc");
}

TEST_F(Resources, WaitingServerAlreadyLocksFixedSettings)
{
    fake_mode = 1;  // waiting for a client, not connected
    EXPECT_EQ(resources_set_int("FixedThing", 1), -2);
    EXPECT_EQ(resources_set_int("WarpMode", 1), 0);
    EXPECT_EQ(warp.value, 1) << "shared settings apply directly until connected";
    EXPECT_TRUE(sent_events.empty());
    EXPECT_EQ(resources_set_value_string("FixedThing", "5"), 0) << "no rules on this path";
    EXPECT_EQ(fixed.value, 5);
}

TEST_F(Resources, MalformedSettingEventsAreIgnored)
{
    // There is no NUL within the given size, so the search for the end of the name has to stop at
    // that size.
    const char no_nul[] = { 'S', 'p', 'e', 'e', 'd' };
    resources_set_value_event(no_nul, sizeof no_nul);
    const char short_int[] = "Speed\0\1";  // name, NUL, only 2 value bytes
    // The 8 bytes are 5 letters, the NUL, the 1 and the literal's own closing NUL. A complete int
    // event for Speed would take 10.
    resources_set_value_event(short_int, 8);
    const char unterminated[] = { 'M', 'a', 'c', 'h', 'i', 'n', 'e', 'N', 'a', 'm', 'e', 0, 'x' };
    resources_set_value_event(unterminated, sizeof unterminated);
    // With the literal's own NUL this makes 9 bytes, the right size for a four-letter name and an
    // int, so only the unknown name is at fault.
    const char unknown[] = "Nope\0\0\0\0";
    resources_set_value_event(unknown, sizeof unknown);
    EXPECT_EQ(speed.value, 100);
    EXPECT_STREQ(name.value, "okra");
    EXPECT_TRUE(settings_test::logged("resources_set_value_event: resource 'Nope' does not exist."));
}

TEST_F(Resources, EventSafeValuesAreSetAndRefusalsReported)
{
    fixed.value = 1;
    EXPECT_EQ(resources_set_event_safe(), 0);
    EXPECT_EQ(fixed.value, 7);
    EXPECT_EQ(speed.value, 100);

    // The event-safe value 7 is now above the limit. Unlike with factory values, a refusal here
    // makes the whole call fail.
    fixed.limit = 5;
    EXPECT_EQ(resources_set_event_safe(), -1);
    EXPECT_TRUE(settings_test::logged("failed to set event-safe resource value for 'FixedThing'"));
}

TEST_F(Resources, SharedSettingsAreListedForTheStartOfNetworkPlay)
{
    resources_set_int("WarpMode", 1);
    resources_set_string("SharedName", "peer");
    resources_record_event_list(NULL);
    // One record for each of the two shared settings plus the closing one. Speed and FixedThing
    // are not listed, as they are local and fixed.
    ASSERT_EQ(list_records.size(), 3u);
    EXPECT_EQ(list_records[0].first, 16u);
    EXPECT_STREQ((const char *)list_records[0].second.data(), "WarpMode");
    ASSERT_EQ(list_records[0].second.size(), strlen("WarpMode") + 5);
    int v;
    memcpy(&v, list_records[0].second.data() + 9, 4);
    EXPECT_EQ(v, 1);
    EXPECT_EQ(list_records[1].first, 16u);
    // Compared with explicit lengths because of the NULs inside: 10 + 1 + 4 + 1 = 16.
    EXPECT_EQ(std::string((const char *)list_records[1].second.data(),
                          list_records[1].second.size()),
              std::string("SharedName\0peer\0", 16));
    EXPECT_EQ(list_records[2].first, 0u);
    EXPECT_TRUE(list_records[2].second.empty());
}

TEST_F(Resources, ItemTextForms)
{
    // The name is found in any case but written in its registered spelling. The second argument is
    // appended as it is, and the caller frees the result.
    char *s = resources_write_item_by_name("speed", "\n");
    EXPECT_STREQ(s, "Speed=100\n");
    lib_free(s);
    s = resources_write_item_by_name("MachineName", "");
    EXPECT_STREQ(s, "MachineName=\"okra\"");
    lib_free(s);
    set_str_var(NULL, &name);
    s = resources_write_item_by_name("MachineName", ";");
    // NULL gives nothing after the "=", while an empty string would be written as a pair of
    // quotes.
    EXPECT_STREQ(s, "MachineName=;");
    lib_free(s);
    EXPECT_EQ(resources_write_item_by_name("Nope", ""), nullptr);
    EXPECT_TRUE(settings_test::logged("Trying to save unknown resource 'Nope'"));
}

TEST_F(Resources, LogChangedListsOnlyChangedSettings)
{
    resources_log_changed();
    // With everything at its factory value, not even the heading is logged.
    EXPECT_FALSE(settings_test::logged("Resources with non default values"));

    resources_set_int("Speed", 50);
    resources_set_string("MachineName", "C64C");
    set_str_var(NULL, &shared_name);  // NULL counts as the empty factory text
    settings_test::log_lines().clear();
    resources_log_changed();
    EXPECT_TRUE(settings_test::logged("Resources with non default values"));
    EXPECT_TRUE(settings_test::logged("Speed=50"));
    EXPECT_TRUE(settings_test::logged("MachineName=\"C64C\""));
    EXPECT_FALSE(settings_test::logged("SharedName"));
    EXPECT_FALSE(settings_test::logged("WarpMode"));
}

}  // namespace
