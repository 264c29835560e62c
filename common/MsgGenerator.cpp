#include "MsgGenerator.h"

#include "JsonText.h"

#include <utility>

namespace TALVERON {

MsgGenerator::MsgGenerator(int number, int number2, std::string text, MsgTyp t, MsgIcon i, MsgSev s, int timeout)
    : iNumber(number), iNumber2(number2), strText(std::move(text)), typ(t), icon(i), sev(s), iTimeout(timeout) {}

Json::Value MsgGenerator::getMsg() const {
    Json::Value msg(Json::objectValue);
    msg["NR"] = iNumber;
    msg["NR2"] = iNumber2;
    msg["TXT"] = strText;
    msg["TYP"] = static_cast<int>(typ);
    msg["ICON"] = static_cast<int>(icon);
    msg["SEV"] = static_cast<int>(sev);
    msg["TOUT"] = iTimeout;
    msg["BTN"] = Json::Value(Json::arrayValue);
    return msg;
}

std::string MsgGenerator::getMsgTextoneButton(int id, std::string button, int result) const {
    Json::Value msg = getMsg();
    Json::Value btn(Json::objectValue);
    btn["ID"] = id;
    btn["TXT"] = std::move(button);
    btn["RET"] = result;
    msg["BTN"].append(btn);
    return JSON::toText(msg);
}

}  // namespace TALVERON
