// The two ONVIF actions that change the device: who may run them (HTTP
// credentials, UsernameToken digest or text, replays, stale clocks) and which
// dates reach the clock. Digests come from Python's hashlib.
#include <gtest/gtest.h>

#include <mutex>
#include <vector>

#include "onvif/onvif.h"
#include "onvif/onvif_auth.h"
#include "config/settings.h"
#include "vboard/board.h"
#include "web_test_support.h"

using namespace webtest;

namespace {

const char k_declaration[] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n";
// run() holds the board clock at this many seconds. The `now` string in WhoMaySetTheClock is the
// same instant, so Created timestamps are measured against it.
const int64_t k_now = 1714957507; // 2024-05-06T01:05:07Z on the board

// Runs Python through run_oracle to Base64-encode the bytes written in `hex`. The hex is passed
// inside single quotes on a shell command line.
std::string b64(const std::string& hex)
{
    std::string out;
    run_oracle("/usr/bin/python3 -c 'import base64,sys; print(base64.b64encode(bytes.fromhex(sys.argv[1])).decode(), "
               "end=\"\")' '" + hex + "'",
               &out);
    return out;
}

// Computes Base64(SHA1(nonce bytes + created + password)) in Python. An empty nonce_hex adds no
// bytes to the hash, which the "no nonce" rows rely on.
std::string digest(const std::string& nonce_hex, const std::string& created, const std::string& password)
{
    std::string out;
    run_oracle("/usr/bin/python3 -c 'import base64,hashlib,sys; print(base64.b64encode(hashlib.sha1(bytes.fromhex("
               "sys.argv[1]) + sys.argv[2].encode() + sys.argv[3].encode()).digest()).decode(), end=\"\")' '" +
                   nonce_hex + "' '" + created + "' '" + password + "'",
               &out);
    return out;
}

// Builds a wsse:Security header with a UsernameToken. Nonce and Created are added only when they
// are non-empty, so the text-password rows send neither.
std::string token(const std::string& user, const std::string& password, const std::string& type,
                  const std::string& nonce, const std::string& created)
{
    std::string t = "<wsse:Security xmlns:wsse=\"http://docs.oasis-open.org/wss/2004/01/"
                    "oasis-200401-wss-wssecurity-secext-1.0.xsd\"><wsse:UsernameToken><wsse:Username>" + user +
                    "</wsse:Username><wsse:Password Type=\"http://docs.oasis-open.org/wss/2004/01/"
                    "oasis-200401-wss-username-token-profile-1.0#" + type + "\">" + password + "</wsse:Password>";
    if (!nonce.empty())
        t += "<wsse:Nonce EncodingType=\"x\">" + nonce + "</wsse:Nonce>";
    if (!created.empty())
        t += "<wsu:Created>" + created + "</wsu:Created>";
    return t + "</wsse:UsernameToken></wsse:Security>";
}

std::string digest_token(const std::string& nonce_hex, const std::string& created, const std::string& password)
{
    // Signs as "admin". The Nonce element carries the Base64 form of the same bytes the digest
    // hashed, so the server must decode it before checking the digest.
    return token("admin", digest(nonce_hex, created, password), "PasswordDigest", b64(nonce_hex), created);
}

// Builds a SetSystemDateAndTime request with `header` placed in the SOAP Header. The defaults set
// a Manual type and the date and time that k_set expects. DatesThatReachTheClock replaces the
// date, time and type.
std::string set_time(const std::string& header, const std::string& date = "<tt:Year>2024</tt:Year>"
                                                                          "<tt:Month>2</tt:Month><tt:Day>29</tt:Day>",
                     const std::string& time = "<tt:Hour>12</tt:Hour><tt:Minute>0</tt:Minute>"
                                               "<tt:Second>0</tt:Second>",
                     const std::string& type = "<tds:DateTimeType>Manual</tds:DateTimeType>")
{
    return std::string(k_declaration) + "<s:Envelope xmlns:s=\"http://www.w3.org/2003/05/soap-envelope\">"
           "<s:Header>" + header + "</s:Header><s:Body><tds:SetSystemDateAndTime>" + type +
           "<tds:DaylightSavings>false</tds:DaylightSavings><tds:UTCDateTime><tt:Date>" + date +
           "</tt:Date><tt:Time>" + time + "</tt:Time></tds:UTCDateTime></tds:SetSystemDateAndTime></s:Body>"
           "</s:Envelope>";
}

// Keeps only the board commands that start with "date" or "reboot", so unrelated board activity
// does not affect the comparisons.
std::vector<std::string> clock_and_reboot_commands()
{
    std::vector<std::string> out;
    for (const auto& c : vboard::commands())
        if (c.rfind("date", 0) == 0 || c.rfind("reboot", 0) == 0)
            out.push_back(c);
    return out;
}

int32_t run(const std::string& request, bool credentials_ok, std::string& reply)
{
    // The clock is held again before every request, so each Created check sees the same "now" even
    // after an earlier request set the clock.
    vboard::hold_clock_us(k_now * 1000000); // a clock set by the last request moves it
    reply = k_declaration;
    // The dispatcher's stdout is captured and thrown away so it does not clutter the test output.
    // Only the status and the reply are checked.
    testing::internal::CaptureStdout();
    int32_t status = onvif_device_dispatch(reply, request, credentials_ok);
    testing::internal::GetCapturedStdout();
    return status;
}

class OnvifAuth : public ::testing::Test {
protected:
    // The token cache is cleared so tokens accepted in an earlier test are not rejected here as
    // replays. "trelk" is the password that text and digest tokens must match.
    void SetUp() override
    {
        fresh_board("onvif_auth");
        {
            std::lock_guard<std::recursive_mutex> l(settings_lock());
            g_settings.html_password = "trelk";
        }
        onvif_token_cache_clear();
        vboard::clear_commands();
    }
    // Lets the board clock run again after run() held it.
    void TearDown() override { vboard::run_clock(); }
};

// The clock command that set_time's default date and time should produce.
const char k_set[] = "date -u -s 2024.02.29-12:00:00";

} // namespace

TEST_F(OnvifAuth, WhoMaySetTheClock)
{
    // The same instant as k_now, so a digest made with this Created is exactly current.
    const std::string now = "2024-05-06T01:05:07Z";
    // The cache is cleared only in SetUp, so it persists across rows. Each digest row therefore
    // uses its own nonce, and no row is rejected as a replay of another. HTTP credentials alone
    // give 200. A failed token gives 400 with ter:NotAuthorized, and no credentials of any kind
    // gives 401.
    const struct {
        const char* name;
        std::string header;
        bool credentials_ok;
        int32_t status;
        bool runs;
    } rows[] = {
        {"no credentials", "", false, 401, false},
        {"http credentials", "", true, 200, true},
        {"text token", token("admin", "trelk", "PasswordText", "", ""), false, 200, true},
        {"text token, wrong password", token("admin", "trelx", "PasswordText", "", ""), false, 400, false},
        {"text token, other user", token("root", "trelk", "PasswordText", "", ""), false, 400, false},
        {"digest, 16-byte nonce", digest_token("00112233445566778899aabbccddeeff", now, "trelk"), false, 200, true},
        {"digest, 20-byte nonce", digest_token("0102030405060708090a0b0c0d0e0f1011121314", now, "trelk"), false,
         200, true},
        {"digest, nonce ending in zeros", digest_token("0102030405060708090a0b0c0d0e0000", now, "trelk"), false, 200,
         true},
        {"digest, fractions and an offset",
         digest_token("aabbccdd", "2024-05-06T03:07:07.125+02:02", "trelk"), false, 200, true},
        {"digest, wrong password", digest_token("00112233", now, "trelx"), false, 400, false},
        {"digest, created 301 s ago", digest_token("00112234", "2024-05-06T01:00:06Z", "trelk"), false, 400, false},
        {"digest, created 301 s ahead", digest_token("00112235", "2024-05-06T01:10:08Z", "trelk"), false, 400,
         false},
        {"digest, created without zone", digest_token("00112236", "2024-05-06T01:05:07", "trelk"), false, 400,
         false},
        {"digest, no nonce", token("admin", digest("", now, "trelk"), "PasswordDigest", "", now), false, 400, false},
        {"digest, nonce not base64", token("admin", digest("", now, "trelk"), "PasswordDigest", "A*==", now), false,
         400, false},
    };
    for (const auto& row : rows) {
        // Clearing the command log per row means each row sees only its own commands.
        vboard::clear_commands();
        std::string reply;
        // Every request uses the default date, so any row that is allowed to run must produce
        // exactly k_set.
        EXPECT_EQ(run(set_time(row.header), row.credentials_ok, reply), row.status) << row.name;
        EXPECT_EQ(clock_and_reboot_commands(),
                  row.runs ? std::vector<std::string>{k_set} : std::vector<std::string>{})
            << row.name;
        if (row.status == 400) {
            EXPECT_NE(reply.find("<SOAP-ENV:Value>ter:NotAuthorized</SOAP-ENV:Value>"), std::string::npos)
                << row.name;
            EXPECT_NE(reply.find("xmlns:ter=\"http://www.onvif.org/ver10/error\""), std::string::npos) << row.name;
        }
        if (row.status == 401) {
            EXPECT_EQ(reply, k_declaration) << row.name;
        }
    }
}

TEST_F(OnvifAuth, DigestTokenIsTakenOnce)
{
    // onvif-tools keeps one Nonce and sends a fresh Created each time.
    std::string first = digest_token("00112233445566778899aabbccddeeff", "2024-05-06T01:05:07Z", "trelk");
    // Same nonce, with Created one second later than `first`.
    std::string later = digest_token("00112233445566778899aabbccddeeff", "2024-05-06T01:05:08Z", "trelk");
    std::string reply;
    // Sending `first` again gets 400, while `later`, which reuses the nonce with a new Created,
    // gets 200. So the replay check does not refuse a nonce just because it was seen before. Only
    // the two accepted requests reach the clock.
    EXPECT_EQ(run(set_time(first), false, reply), 200);
    EXPECT_EQ(run(set_time(first), false, reply), 400);
    EXPECT_EQ(run(set_time(later), false, reply), 200);
    EXPECT_EQ(clock_and_reboot_commands(), (std::vector<std::string>{k_set, k_set}));
}

TEST_F(OnvifAuth, RebootNeedsCredentials)
{
    // The body has no header and no token, so only the credentials_ok flag decides access.
    std::string request = std::string(k_declaration) + "<s:Envelope xmlns:s=\"http://www.w3.org/2003/05/soap-envelope\">"
                          "<s:Body><tds:SystemReboot/></s:Body></s:Envelope>";
    std::string reply;
    // Without credentials the request gets 401 and no reboot command is issued.
    EXPECT_EQ(run(request, false, reply), 401);
    EXPECT_TRUE(clock_and_reboot_commands().empty());
    EXPECT_EQ(run(request, true, reply), 200);
    EXPECT_NE(reply.find("<tds:Message>Rebooting in 10 seconds</tds:Message>"), std::string::npos);
    // The reply announces 10 seconds, while the board command uses "-d 6".
    EXPECT_EQ(clock_and_reboot_commands(), (std::vector<std::string>{"reboot -f -d 6 &"}));
}

TEST_F(OnvifAuth, DatesThatReachTheClock)
{
    // Credentials are always valid here, so only the date decides the result. Prefixed and
    // unprefixed tags are both read. Year 2017 and the NTP type return 200 without issuing a clock
    // command. Invalid dates return 400 with ter:InvalidDateTime and issue no command.
    const struct {
        const char* name;
        std::string date;
        std::string time;
        std::string type;
        int32_t status;
        std::vector<std::string> commands;
    } rows[] = {
        {"Feb 29 in a leap year", "<Year>2024</Year><Month>2</Month><Day>29</Day>",
         "<Hour>23</Hour><Minute>59</Minute><Second>59</Second>", "<DateTimeType>Manual</DateTimeType>", 200,
         {"date -u -s 2024.02.29-23:59:59"}},
        {"prefixed tags", "<tt:Year>2030</tt:Year><tt:Month>12</tt:Month><tt:Day>31</tt:Day>",
         "<tt:Hour>0</tt:Hour><tt:Minute>1</tt:Minute><tt:Second>2</tt:Second>",
         "<tds:DateTimeType>Manual</tds:DateTimeType>", 200, {"date -u -s 2030.12.31-00:01:02"}},
        {"Feb 29 in 2023", "<Year>2023</Year><Month>2</Month><Day>29</Day>",
         "<Hour>1</Hour><Minute>1</Minute><Second>1</Second>", "<DateTimeType>Manual</DateTimeType>", 400, {}},
        {"hour 24", "<Year>2024</Year><Month>3</Month><Day>1</Day>", "<Hour>24</Hour><Minute>0</Minute><Second>0</Second>",
         "<DateTimeType>Manual</DateTimeType>", 400, {}},
        {"minute 60", "<Year>2024</Year><Month>3</Month><Day>1</Day>",
         "<Hour>1</Hour><Minute>60</Minute><Second>0</Second>", "<DateTimeType>Manual</DateTimeType>", 400, {}},
        {"year 2038", "<Year>2038</Year><Month>1</Month><Day>1</Day>",
         "<Hour>1</Hour><Minute>0</Minute><Second>0</Second>", "<DateTimeType>Manual</DateTimeType>", 400, {}},
        {"month 13", "<Year>2024</Year><Month>13</Month><Day>1</Day>",
         "<Hour>1</Hour><Minute>0</Minute><Second>0</Second>", "<DateTimeType>Manual</DateTimeType>", 400, {}},
        {"April 31", "<Year>2024</Year><Month>4</Month><Day>31</Day>",
         "<Hour>1</Hour><Minute>0</Minute><Second>0</Second>", "<DateTimeType>Manual</DateTimeType>", 400, {}},
        {"year 2017", "<Year>2017</Year><Month>1</Month><Day>1</Day>",
         "<Hour>1</Hour><Minute>0</Minute><Second>0</Second>", "<DateTimeType>Manual</DateTimeType>", 200, {}},
        {"NTP", "<Year>2024</Year><Month>1</Month><Day>1</Day>", "<Hour>1</Hour><Minute>0</Minute><Second>0</Second>",
         "<DateTimeType>NTP</DateTimeType>", 200, {}},
    };
    for (const auto& row : rows) {
        vboard::clear_commands();
        std::string reply;
        EXPECT_EQ(run(set_time("", row.date, row.time, row.type), true, reply), row.status) << row.name;
        EXPECT_EQ(clock_and_reboot_commands(), row.commands) << row.name;
        // Each row is checked for either the empty success response or the InvalidDateTime fault,
        // matching its expected status.
        const char* expected = row.status == 200
                                   ? "<tds:SetSystemDateAndTimeResponse></tds:SetSystemDateAndTimeResponse>"
                                   : "<SOAP-ENV:Value>ter:InvalidDateTime</SOAP-ENV:Value>";
        EXPECT_NE(reply.find(expected), std::string::npos) << row.name;
    }
}
