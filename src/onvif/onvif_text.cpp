/*
 * Provides shared text helpers for the ONVIF handlers: wrapping a body in the SOAP envelope,
 * filling %%name%% placeholders, and reading requests without a full XML parser. Elements are
 * found by local name regardless of prefix, and their text runs to the next closing tag. This is
 * how onvif_tag_int and the date handler pull out leaf values. onvif_read_token turns a token such
 * as XProfile7 into a stream number, and onvif_xml_unescape decodes the five predefined XML
 * entities.
 */
#include "onvif/onvif_text.h"

#include <cstdlib>
#include <cstring>

// The opening tag declares every prefix the replies use, so bodies can use tt, trt, tds, timg and
// SOAP-ENV without declaring them.
const char k_onvif_envelope_open[] =
    "<SOAP-ENV:Envelope"
    " xmlns:SOAP-ENV=\"http://www.w3.org/2003/05/soap-envelope\""
    " xmlns:SOAP-ENC=\"http://www.w3.org/2003/05/soap-encoding\""
    " xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\""
    " xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\""
    " xmlns:wsa=\"http://schemas.xmlsoap.org/ws/2004/08/addressing\""
    " xmlns:wsdd=\"http://schemas.xmlsoap.org/ws/2005/04/discovery\""
    " xmlns:chan=\"http://schemas.microsoft.com/ws/2005/02/duplex\""
    " xmlns:wsa5=\"http://www.w3.org/2005/08/addressing\""
    " xmlns:xmime=\"http://tempuri.org/xmime.xsd\""
    " xmlns:xop=\"http://www.w3.org/2004/08/xop/include\""
    " xmlns:wsrfbf=\"http://docs.oasis-open.org/wsrf/bf-2\""
    " xmlns:ns3=\"http://www.onvif.org/ver10/pacs\""
    " xmlns:tt=\"http://www.onvif.org/ver10/schema\""
    " xmlns:wstop=\"http://docs.oasis-open.org/wsn/t-1\""
    " xmlns:wsrfr=\"http://docs.oasis-open.org/wsrf/r-2\""
    " xmlns:ns1=\"http://www.onvif.org/ver10/actionengine/wsdl\""
    " xmlns:ns2=\"http://www.onvif.org/ver10/accesscontrol/wsdl\""
    " xmlns:ns4=\"http://www.onvif.org/ver10/doorcontrol/wsdl\""
    " xmlns:ns5=\"http://www.onvif.org/ver10/advancedsecurity/wsdl\""
    " xmlns:tad=\"http://www.onvif.org/ver10/analyticsdevice/wsdl\""
    " xmlns:tan=\"http://www.onvif.org/ver20/analytics/wsdl\""
    " xmlns:tdn=\"http://www.onvif.org/ver10/network/wsdl\""
    " xmlns:tds=\"http://www.onvif.org/ver10/device/wsdl\""
    " xmlns:tev=\"http://www.onvif.org/ver10/events/wsdl\""
    " xmlns:wsnt=\"http://docs.oasis-open.org/wsn/b-2\""
    " xmlns:timg=\"http://www.onvif.org/ver20/imaging/wsdl\""
    " xmlns:tls=\"http://www.onvif.org/ver10/display/wsdl\""
    " xmlns:tmd=\"http://www.onvif.org/ver10/deviceIO/wsdl\""
    " xmlns:tptz=\"http://www.onvif.org/ver20/ptz/wsdl\""
    " xmlns:trc=\"http://www.onvif.org/ver10/recording/wsdl\""
    " xmlns:trp=\"http://www.onvif.org/ver10/replay/wsdl\""
    " xmlns:trt=\"http://www.onvif.org/ver10/media/wsdl\""
    " xmlns:trv=\"http://www.onvif.org/ver10/receiver/wsdl\""
    " xmlns:tse=\"http://www.onvif.org/ver10/search/wsdl\">";
const char k_onvif_envelope_close[] = "</SOAP-ENV:Envelope>";

void onvif_append_envelope(std::string& reply, const std::string& body)
{
    // Appends without clearing reply. An empty body still yields a complete envelope.
    reply += k_onvif_envelope_open;
    reply += body;
    reply += k_onvif_envelope_close;
}

void onvif_fill(std::string& text, const char* name, const std::string& value)
{
    std::string key = std::string("%%") + name + "%%";
    // The next search starts past the inserted value, so a value containing the key is not
    // rescanned. Example: "w=%%x%% h=%%x%%" with x = 7 becomes "w=7 h=7".
    for (size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + value.size()))
        text.replace(at, key.size(), value);
}

void onvif_fill_int(std::string& text, const char* name, int64_t value)
{
    onvif_fill(text, name, std::to_string(value));
}

namespace {

bool name_char(char c)
{
    // Characters that end a tag name: '>', '/', whitespace and NUL.
    return c != '>' && c != '/' && c != ' ' && c != '\t' && c != '\r' && c != '\n' && c != '\0';
}

} // namespace

bool onvif_find_element(const std::string& text, size_t from, const char* local, onvif_element& found)
{
    size_t local_len = std::strlen(local);
    for (size_t at = text.find('<', from); at != std::string::npos; at = text.find('<', at + 1)) {
        size_t name_begin = at + 1;
        size_t name_end = name_begin;
        while (name_end < text.size() && name_char(text[name_end]))
            ++name_end;
        // Closing tags are skipped because '/' ends the name at once. Tags opening with <? or <!
        // are skipped too.
        if (name_end == name_begin || text[name_begin] == '?' || text[name_begin] == '!')
            continue;
        // rfind may land on a colon before this tag, so only a colon inside the name counts. Both
        // "<tt:Hour>" and "<Hour>" give the local name Hour.
        size_t colon = text.rfind(':', name_end - 1);
        size_t local_begin = (colon != std::string::npos && colon >= name_begin) ? colon + 1 : name_begin;
        if (name_end - local_begin != local_len || text.compare(local_begin, local_len, local) != 0)
            continue;
        size_t close = text.find('>', name_end);
        // A matching name with no later '>' ends the whole search with false instead of trying
        // further tags.
        if (close == std::string::npos)
            return false;
        found.start = at;
        // A self-closing "<tt:X a=\"1\"/>" leaves the attributes " a=\"1\"" without the slash and
        // an empty text range.
        bool empty = close > name_end && text[close - 1] == '/';
        found.attributes = text.substr(name_end, (empty ? close - 1 : close) - name_end);
        found.content = close + 1;
        if (empty) {
            found.end = found.content;
        } else {
            // The text ends at the next "</" of any tag, so an element with children yields only
            // what precedes the first closing tag. If none is found, the text runs to the end.
            size_t end = text.find("</", found.content);
            found.end = end == std::string::npos ? text.size() : end;
        }
        return true;
    }
    return false;
}

std::string onvif_element_text(const std::string& text, const onvif_element& e)
{
    return text.substr(e.content, e.end - e.content);
}

int32_t onvif_tag_int(const std::string& request, size_t start, const char* tag)
{
    onvif_element e;
    // A missing element, no closing tag after it, or empty text all give 0. Otherwise atol reads
    // the leading number, so "07" gives 7.
    if (!onvif_find_element(request, start, tag, e))
        return 0;
    if (request.find("</", e.content) == std::string::npos)
        return 0;
    std::string value = onvif_element_text(request, e);
    if (value.empty())
        return 0;
    return int32_t(std::atol(value.c_str()));
}

int32_t onvif_read_token(const std::string& request, const char* prefix)
{
    size_t at = request.find(prefix);
    if (at == std::string::npos)
        return -1;
    // Only the first occurrence of the prefix is used, and at most two characters after it are
    // read. "XProfile12" gives 12, while "XProfile3\"" is cut to "3". Results outside 0..15 give
    // -1.
    std::string digits = request.substr(at + std::strlen(prefix), 2);
    if (digits.size() == 2 && digits[1] == '"')
        digits.resize(1);
    int value = std::atoi(digits.c_str());
    return value < 0 || value > 15 ? -1 : value;
}

std::string onvif_xml_unescape(const std::string& text)
{
    static const struct {
        const char* entity;
        char c;
    } k_entities[] = {{"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}};
    std::string out;
    // Works in a single pass, so "&amp;lt;" becomes "&lt;", not "<". An '&' that starts no known
    // entity is copied as is.
    for (size_t i = 0; i < text.size();) {
        bool done = false;
        if (text[i] == '&') {
            for (const auto& e : k_entities) {
                size_t n = std::strlen(e.entity);
                if (text.compare(i, n, e.entity) == 0) {
                    out.push_back(e.c);
                    i += n;
                    done = true;
                    break;
                }
            }
        }
        if (!done)
            out.push_back(text[i++]);
    }
    return out;
}
