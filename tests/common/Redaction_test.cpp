#include "Redaction.h"

#include <gtest/gtest.h>

namespace {

TEST(Redaction, TextsLoseEverySecretAndKeepTheRest) {
    const struct {
        const char* text;
        const char* shown;
    } cases[] = {
        {R"({"USER":"Anna","PASS":"pw-1"})", R"({"PASS":"***","USER":"Anna"})"},
        {R"({"CLNT":{"TOKN":4503599627370495,"US":{"NAME":"anna"}}})",
         R"({"CLNT":{"TOKN":"***","US":{"NAME":"anna"}}})"},
        {R"({"INST":{"SET":{"VAL":[{"DEST":{"PATH":"$.USMG.USLI"},"MODE":0,"VAL":{"NAME":"b","PW":"pw-2"}},)"
         R"({"DEST":{"PATH":"$.SERV.NET.WLAN.PASSPHRASE.VAL"},"MODE":0,"VAL":"pw-3"}]}}})",
         R"({"INST":{"SET":{"VAL":[{"DEST":{"PATH":"$.USMG.USLI"},"MODE":0,"VAL":{"NAME":"b","PW":"***"}},)"
         R"({"DEST":{"PATH":"$.SERV.NET.WLAN.PASSPHRASE.VAL"},"MODE":0,"VAL":"***"}]}}})"},
        {R"([{"PSK":"pw-4"},{"WLANPASS":"pw-5"}])", R"([{"PSK":"***"},{"WLANPASS":"***"}])"},
        {"USER=anna&PASS=pw-6", "<19 bytes, not JSON>"},
        {R"({"PASS":"pw-7")", "<14 bytes, not JSON>"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(TALVERON::redactedText(c.text), c.shown) << c.text;
}

}  // namespace
