// Any bytes as a sensor-menu dialogue: one reply per line ("P" in front marks
// a parameter line, anything else goes to the menu-line decoder), then the
// menu machine over every line, the choice tables and a copy of the menu.
#include "JsonForm.h"
#include "JsonText.h"
#include "Logger.h"
#include "SensorMenu.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

using ZELMARK::Fieldlink::JsonForm;
using ZELMARK::Fieldlink::SensorMenu;

namespace {

const std::uint8_t* bytes(const std::string& text) { return reinterpret_cast<const std::uint8_t*>(text.c_str()); }

void feed(SensorMenu& menu, const std::string& reply) {
    if (!reply.empty() && reply[0] == 'P') {
        menu.vSensorDecodeParameter(bytes(reply.substr(1)));
    } else {
        menu.vSensorDecodeSkStr(bytes(reply));
    }
}

// What every caller relies on, whatever the instrument sent.
void check(const SensorMenu& menu) {
    if (menu.ubSensorGetLineIdxMax() >= SensorMenu::kLines) __builtin_trap();
    for (int k = 0; k < SensorMenu::kElements; ++k) {
        if (strnlen(menu.pstSensorGetLineParameter()[k].strText, 91) > SensorMenu::kElementTextMax) __builtin_trap();
    }
    for (std::uint8_t i = 0; i < SensorMenu::kLines; ++i) {
        std::string tab;
        menu.vGetInpTab(i, tab);
        JsonForm::vReplaceVexoraChars(tab);
        Json::Value list;
        if (!TALVERON::JSON::parse("[" + tab + "]", list)) __builtin_trap();
        if (list.size() != menu.pstSensorGetSensorkonfig(i)->ubLastChoice + 1u) __builtin_trap();
        (void)menu.pstSensorGetFuehlerParameter(i)->sdwValue;
        (void)menu.pstSensorGetValueRecord(i)->strText[0];
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool quiet = (TALVERON::Logger::Instance().setLevel(5), true);
    (void)quiet;
    const std::string input(reinterpret_cast<const char*>(data), size);

    SensorMenu menu;
    menu.vSensorStartMenue(1);
    std::size_t start = 0;
    std::uint8_t line = 0;
    while (start <= input.size()) {
        const std::size_t end = std::min(input.find('\n', start), input.size());
        feed(menu, input.substr(start, end - start));
        // Interleave machine steps with the replies, as the bus job does.
        const std::uint8_t status = menu.ubSensorMenue(line);
        if (status == 4 || status == 5) line = static_cast<std::uint8_t>((line + 1) % 20);
        start = end + 1;
    }
    for (int step = 0; step < 40; ++step) {
        const std::uint8_t status = menu.ubSensorMenue(line);
        if (status == 4 || status == 5) line = static_cast<std::uint8_t>((line + 1) % 20);
    }
    check(menu);

    SensorMenu copy(menu);
    for (std::uint8_t i = 0; i < 20; ++i) {
        copy.vSensorConfigInterpret(1, i);
        copy.vSensorConfigInterpret(2, i);
    }
    check(copy);
    check(menu);
    return 0;
}
