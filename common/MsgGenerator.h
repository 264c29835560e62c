#pragma once
// Builds the JSON object of one numbered user message:
//   {"NR":n,"NR2":n2,"TXT":text,"TYP":t,"ICON":i,"SEV":s,"TOUT":ms,"BTN":[...]}
// Message telegrams carry these objects in "INST"."MSG"."VAL".

#include "Msg.h"

#include <json/value.h>

#include <string>

namespace TALVERON {

class MsgGenerator {
public:
    MsgGenerator(int number, int number2, std::string text, MsgTyp typ, MsgIcon icon, MsgSev sev, int timeout);

    // The message without buttons.
    Json::Value getMsg() const;
    // The message with one button {"ID":id,"TXT":button,"RET":result}, as text.
    std::string getMsgTextoneButton(int id, std::string button, int result) const;

private:
    int iNumber;
    int iNumber2;
    std::string strText;
    MsgTyp typ;
    MsgIcon icon;
    MsgSev sev;
    int iTimeout;
};

}  // namespace TALVERON
