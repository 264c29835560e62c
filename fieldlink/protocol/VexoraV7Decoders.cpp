// The reply decoders of the protocol object. Each takes its line from the
// mailbox (answer, line start and end) and writes through the template
// interpreter. This file holds the status and scan decoders and the helpers
// the decoders share; the other decoders have files of their own.

#include "VexoraV7.h"

#include "JsonForm.h"

namespace ZELMARK {
namespace Fieldlink {

std::string VexoraV7::strCurrentLine() const {
    const MailBox& mb = stMailBox;
    const std::string& answer = mb.strAnswer;
    if (mb.uwLineStart >= answer.size() || mb.uwLineEnd <= mb.uwLineStart) return std::string();
    return answer.substr(mb.uwLineStart, mb.uwLineEnd - mb.uwLineStart);
}

// Looked up without inserting: keys come from the instrument.
const std::string& VexoraV7::strTemplate(const std::string& key) {
    static const std::string none;
    if (!sptJform) return none;
    const auto it = sptJform->mapInstr.find(key);
    return it == sptJform->mapInstr.end() ? none : it->second;
}

void VexoraV7::vWriteKey(const std::string& key, const std::string& param) {
    const TemplateCache::Keyed& tmpl = cacheTemplates.byKey(JsTabId, key, &VexoraV7::strTemplate);
    if (tmpl.strGroup.empty()) return;
    stMailBox.strParam = param;
    vWriteGroup(tmpl.strGroup, tmpl.group);
}

// "S..." is a measuring instrument (its start/stop button offers "Stop");
// the template's first group gets the button text, the second its number.
void VexoraV7::vDecodeStatus() {
    MailBox& mb = stMailBox;
    const std::string line = strCurrentLine();
    const bool running = !line.empty() && line[0] == 'S';
    if (running) mb.u32Status |= VEX_STATUS_RUNNING;
    const std::string tmpl = strTemplate("STAT");
    mb.u8M_ = mb.u8M = 0xff;
    auto from = tmpl.cbegin();
    std::string group;
    for (unsigned i = 0; i < 2 && bNextFieldGroup(tmpl, from, group); ++i) {
        if (i == 0) {
            mb.strParam = running ? JsonForm::strJS[113] : JsonForm::strJS[114];  // "Stop", "Start"
        } else {
            mb.strParam = running ? "704" : "697";
        }
        bWriteFieldGroup(group, false);
    }
}

// The rest of the reply from the current line on, as UTF-8 text.
void VexoraV7::vDecodeScan() {
    MailBox& mb = stMailBox;
    std::string text = mb.strAnswer.substr(mb.uwLineStart);
    JsonForm::vReplaceVexoraChars(text);
    mb.u8M_ = mb.u8M = 0xff;
    vWriteValue(JsonForm::strPthDataGTranResp, text, "s");
}

}  // namespace Fieldlink
}  // namespace ZELMARK
