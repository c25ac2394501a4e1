// wavepost-man-keys: writes the settings keys' part of the wavepost(1) manual page, in roff, from the
// settings schema, so that the page names every key with the section, default and range the program uses.
// A key of the schema without a description here, or a description of a key the schema lacks, fails the
// build rather than leaving the page behind the program.
#include "config/settings_schema.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

using wavepost::SettingKey;
namespace keys = wavepost::settingKeys;

// What the schema cannot say: the accepted values where they are not a plain number range, and the
// meaning. Both are roff text as written, with hyphens already escaped.
struct KeyText
{
    const SettingKey *key;
    const char *values; // nullptr: the schema's range
    const char *meaning;
};

const KeyText kTexts[] = {
    {&keys::ComPort, nullptr,
     "The serial port number N: the link \\fBports/com\\fIN\\fR in the settings folder when it exists, "
     "else \\fB/dev/ttyS\\fIN\\-1\\fR (port 1 is \\fB/dev/ttyS0\\fR)."},
    {&keys::ComSettings, "baud (a positive number), parity n, e, o, m or s, data bits 5 to 8, stop bits 1, 1.5 or 2",
     "The serial line."},
    {&keys::FlowControl, nullptr,
     "RTS/CTS handshake. Set it False for a modem or cable without those lines, or frames will not flow."},
    {&keys::ComRetrySeconds, nullptr,
     "Seconds between attempts to reopen a serial port that failed or was lost; 0 means never. "
     "A larger value reads as the highest, one below 0 as 0. Not in the options dialog."},
    {&keys::ServerAddress, "a host name or an address", "The Nexora server."},
    {&keys::ServerPort, nullptr, "The Nexora server's port."},
    {&keys::ServerPassword, "up to 56 characters of ISO 8859\\-1",
     "The server password, DES\\-enciphered, in hexadecimal. Store it with the options dialog or "
     "\\fBwavepost\\-passwd\\fR(1). With none stored the window opens its first\\-run dialog and "
     "\\fB\\-\\-headless\\fR ends with status 2."},
    {&keys::NetworkId, nullptr,
     "The network that owns the radio addresses ID\\(mu4096 to ID\\(mu4096+4095."},
    {&keys::UseNetworkId, nullptr,
     "True: radio frames from outside the network's addresses are dropped without a log line (they are "
     "counted). Note that \\fBNo\\fR, \\fBoff\\fR and \\fB00\\fR read as True; write \\fBFalse\\fR."},
    {&keys::MetricsFolder, "an absolute path to a folder; none means no metrics file",
     "The folder the metrics file \\fBwavepost.prom\\fR is written into, every 15 seconds and at the end, for "
     "node exporter's textfile collector (see \\fBMETRICS\\fR). "
     "Beside it, only its temporary file \\fB.wavepost.prom.new\\fR comes and goes."},
    {&keys::WindowState, "0 normal, 1 minimised, 2 maximised; other values read as 0",
     "Written at every exit of the window."},
    {&keys::WindowWidth, nullptr, "The window's width in twips (15 per pixel at 96 dpi); a smaller value reads as the least."},
    {&keys::WindowHeight, nullptr, "The window's height in twips; a smaller value reads as the least."},
    {&keys::WindowX, nullptr,
     "The place of the window's left edge in twips; a window that would be off the screen is moved back "
     "when it is loaded."},
    {&keys::WindowY, nullptr, "The place of the window's top edge in twips, as for X."},
};

// Each sentence on a line of its own, as roff wants: it then ends the sentence with the wider space.
std::string sentencePerLine(std::string text)
{
    for (std::size_t at = text.find(". "); at != std::string::npos; at = text.find(". ", at + 2))
        text.replace(at, 2, ".\n");
    return text;
}

// Schema text in roff: a backslash is written as \e, a hyphen as \-, and a line never starts with a
// control character.
std::string roff(const std::string &text)
{
    std::string out;
    for (const char c : text) {
        if (c == '\\')
            out += "\\e";
        else if (c == '-')
            out += "\\-";
        else
            out += c;
    }
    if (!out.empty() && (out.front() == '.' || out.front() == '\''))
        out.insert(0, "\\&");
    return out;
}

bool isBoolean(const SettingKey &key)
{
    const std::string value = key.defaultValue;
    return value == "True" || value == "False";
}

std::string defaultText(const SettingKey &key)
{
    if (&key == &keys::ComRetrySeconds)
        return roff(key.defaultValue) + " in the window, " + std::to_string(keys::kHeadlessRetrySeconds)
               + " with \\fB\\-\\-headless\\fR";
    if (*key.defaultValue == '\0')
        return "none";
    return roff(key.defaultValue);
}

std::string valuesText(const SettingKey &key, const KeyText &text)
{
    if (text.values)
        return text.values;
    if (isBoolean(key))
        return "a Boolean: False or 0 (in any case) is False, anything else True";
    if (key.min == keys::kInt32Min && key.max == keys::kInt32Max)
        return "any whole number";
    if (key.max == keys::kInt32Max)
        return "at least " + std::to_string(key.min);
    return std::to_string(key.min) + " to " + std::to_string(key.max);
}

} // namespace

int main()
{
    std::vector<const KeyText *> ordered;
    bool complete = true;
    for (const SettingKey *key : keys::kAll) {
        const KeyText *found = nullptr;
        for (const KeyText &text : kTexts)
            if (text.key == key)
                found = &text;
        if (!found) {
            std::fprintf(stderr, "wavepost-man-keys: [%s] %s has no description in %s\n", key->section, key->name,
                         __FILE__);
            complete = false;
        }
        ordered.push_back(found);
    }
    for (const KeyText &text : kTexts) {
        bool known = false;
        for (const SettingKey *key : keys::kAll)
            known = known || key == text.key;
        if (!known) {
            std::fprintf(stderr, "wavepost-man-keys: [%s] %s is described but not in the schema's list\n",
                         text.key->section, text.key->name);
            complete = false;
        }
    }
    if (!complete)
        return 1;

    // One subsection per section of the file, in the schema's order.
    std::string section;
    for (const KeyText *text : ordered) {
        const SettingKey &key = *text->key;
        if (section != key.section) {
            section = key.section;
            std::printf(".SS [%s]\n", roff(section).c_str());
        }
        std::printf(".TP\n.B %s\n", roff(key.name).c_str());
        std::printf("Default: %s.\nValues: %s.\n.br\n%s\n", defaultText(key).c_str(), valuesText(key, *text).c_str(),
                    sentencePerLine(text->meaning).c_str());
    }
    return 0;
}
