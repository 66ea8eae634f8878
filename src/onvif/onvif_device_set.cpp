// The two device actions that change the device: the clock and the reboot.
// Both need valid HTTP credentials or a verified UsernameToken.
#include <chrono>
#include <cstdio>
#include <mutex>

#include "onvif/onvif.h"
#include "onvif/onvif_auth.h"
#include "onvif/onvif_text.h"
#include "config/settings.h"
#include "system/sysutil.h"
#include "platform/platform.h"

namespace {

// ONVIF error subcodes live in their own namespace, declared where used.
void append_fault(std::string& reply, const std::string& subcodes, const char* reason)
{
    // Wraps a SOAP 1.2 Sender fault in the envelope. The subcodes text is spliced in right after
    // the Sender value, so callers pass ready-made Subcode XML, and the reason is inserted as
    // given.
    onvif_append_envelope(reply, "<SOAP-ENV:Body><SOAP-ENV:Fault xmlns:ter=\"http://www.onvif.org/ver10/error\">"
                                 "<SOAP-ENV:Code><SOAP-ENV:Value>SOAP-ENV:Sender</SOAP-ENV:Value>" + subcodes +
                                 "</SOAP-ENV:Code><SOAP-ENV:Reason><SOAP-ENV:Text xml:lang=\"en\">" + reason +
                                 "</SOAP-ENV:Text></SOAP-ENV:Reason></SOAP-ENV:Fault></SOAP-ENV:Body>");
}

// 0: allowed; else the HTTP status of the refusal, its reply appended.
int32_t refusal(std::string& reply, const std::string& request, bool credentials_ok)
{
    // The password is copied under the settings lock, and the lock is released before the token
    // check, so the check runs without holding it.
    std::string password;
    {
        std::lock_guard<std::recursive_mutex> lock(settings_lock());
        password = g_settings.html_password;
    }
    // Steady-clock milliseconds go to the token check along with the wall-clock time from
    // plat_time.
    uint64_t now_ms = uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(
                                   std::chrono::steady_clock::now().time_since_epoch())
                                   .count());
    onvif_token token = onvif_check_token(request, password, plat_time(nullptr), now_ms);
    // Either passing check is enough. A request with no token gets 401 and an untouched reply. Any
    // other token result gets a NotAuthorized fault and 400.
    if (credentials_ok || token == onvif_token::verified)
        return 0;
    if (token == onvif_token::absent)
        return 401;
    append_fault(reply,
                 "<SOAP-ENV:Subcode><SOAP-ENV:Value>ter:NotAuthorized</SOAP-ENV:Value></SOAP-ENV:Subcode>",
                 "Sender not Authorized");
    return 400;
}

// Gregorian rule: 2024 and 2000 are leap years, 1900 is not.
bool leap(int32_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

bool date_ok(int32_t y, int32_t mo, int32_t d, int32_t h, int32_t mi, int32_t s)
{
    static const int32_t k_days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // The upper year bound is checked only here, since the caller calls this only for years above
    // 2017. Seconds top out at 59.
    if (y > 2037 || mo < 1 || mo > 12 || h < 0 || h > 23 || mi < 0 || mi > 59 || s < 0 || s > 59)
        return false;
    // Example: month 2 of 2024 gives 28 + 1 = 29, so day 29 passes and day 30 fails.
    int32_t last = k_days[mo - 1] + (mo == 2 && leap(y) ? 1 : 0);
    return d >= 1 && d <= last;
}

} // namespace

int32_t onvif_set_system_date_and_time(std::string& reply, const std::string& request, bool credentials_ok)
{
    // A nonzero status means refusal has already decided the answer, and for 400 it has already
    // appended the fault.
    if (int32_t status = refusal(reply, request, credentials_ok))
        return status;
    onvif_element marker;
    size_t from = 0;
    // Clients write the marker and the date with or without prefixes.
    while (onvif_find_element(request, from, "DateTimeType", marker) &&
           onvif_element_text(request, marker) != "Manual")
        from = marker.content;
    // The search loop stops either on a DateTimeType whose text is Manual or when none is left. In
    // the second case marker holds the last non-Manual match or its initial state, so both start
    // and text are tested again before any clock change.
    if (marker.start != std::string::npos && onvif_element_text(request, marker) == "Manual") {
        // Each field is the first element of that local name after the marker. A missing or empty
        // one reads as 0.
        size_t at = marker.start;
        int32_t hour = onvif_tag_int(request, at, "Hour");
        int32_t minute = onvif_tag_int(request, at, "Minute");
        int32_t second = onvif_tag_int(request, at, "Second");
        int32_t year = onvif_tag_int(request, at, "Year");
        int32_t month = onvif_tag_int(request, at, "Month");
        int32_t day = onvif_tag_int(request, at, "Day");
        // A year of 2017 or earlier, including a missing Year, skips the clock change but still
        // gets the success reply below.
        if (year > 2017) {
            if (!date_ok(year, month, day, hour, minute, second)) {
                append_fault(reply,
                             "<SOAP-ENV:Subcode><SOAP-ENV:Value>ter:InvalidArgVal</SOAP-ENV:Value>"
                             "<SOAP-ENV:Subcode><SOAP-ENV:Value>ter:InvalidDateTime</SOAP-ENV:Value>"
                             "</SOAP-ENV:Subcode></SOAP-ENV:Subcode>",
                             "Invalid date or time");
                return 400;
            }
            char cmd[64];
            // Example: 2024-02-29 13:05:09 gives "date -u -s 2024.02.29-13:05:09", which fits the
            // 64-byte buffer. The command is echoed to stdout and then run.
            std::snprintf(cmd, sizeof cmd, "date -u -s %04d.%02d.%02d-%02d:%02d:%02d", int(year), int(month),
                          int(day), int(hour), int(minute), int(second));
            std::puts(cmd);
            plat_system(cmd);
        }
    }
    // Reached whether or not the clock was changed, including requests whose DateTimeType is not
    // Manual.
    onvif_append_envelope(reply, "<SOAP-ENV:Body><tds:SetSystemDateAndTimeResponse>"
                                 "</tds:SetSystemDateAndTimeResponse></SOAP-ENV:Body>");
    return 200;
}

int32_t onvif_system_reboot(std::string& reply, const std::string& request, bool credentials_ok)
{
    if (int32_t status = refusal(reply, request, credentials_ok))
        return status;
    // The reply is built before reboot_later is called, and the action reports 200 whatever that
    // call does.
    onvif_append_envelope(reply, "<SOAP-ENV:Body><tds:SystemRebootResponse>"
                                 "<tds:Message>Rebooting in 10 seconds</tds:Message>"
                                 "</tds:SystemRebootResponse></SOAP-ENV:Body>");
    reboot_later();
    return 200;
}
