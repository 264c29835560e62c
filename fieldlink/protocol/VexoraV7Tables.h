#pragma once
// The version-7 protocol object's static data: the instruction templates
// indexed by instruction number, the lock-mode names, the fixed range-list
// line and the shared reply-key form. VexoraV7 derives from this class, so
// the tables are reached as VexoraV7::strInstrTab and so on.
//
// Filling a template: printf-style placeholders, filled in the order they
// stand. "%03d" connector number (three digits), "%1d" channel number or
// macro digit, "%d" output-module and port numbers, "%02d" two-digit module
// number, "%06d" memory block argument, "%s" a text inserted unchanged
// (in 139 and 140 first the sensor-menu code, then the value). A template
// without placeholders is sent as stored; a value placeholder filled with an
// empty text sends the bare flag ("f5k%s4" -> "f5k4").
//
// The texts are inline static members so that they are initialised before any
// static of a file that includes this header.

#include "JsonForm.h"

#include <boost/format.hpp>

#include <initializer_list>
#include <memory>
#include <stdexcept>
#include <string>
#include <type_traits>

namespace ZELMARK {
namespace Fieldlink {

class VexoraV7Tables {
public:
    // Instruction numbers: positions in strInstrTab.
    enum INSTRUCTION : unsigned int {
        INST_STOP = 0,
        INST_START = 1,
        INST_STATUS = 2,
        INST_MEAS = 3,
        INST_QUASCAN = 4,
        INST_MEMSTART = 5,
        INST_MEMREAD = 6,
        INST_MEMSTOP = 7,
        INST_PROGG1 = 8,
        INST_PROGG2 = 9,
        INST_PROGG3 = 10,
        INST_PROGG4 = 11,
        INST_PROGG5 = 12,
        INST_PROGA_ = 13,
        INST_PROGA = 14,
        INST_PROGM_1 = 15,
        INST_PROGM_2 = 16,
        INST_PROGM_I = 17,
        INST_SENSORACCEPT = 18,
        INST_PROGM = 19,
        INST_DIGICONF = 20,
        INST_DIGIVAR = 21,
        INST_A_SELM = 22,
        INST_UQUERY = 23,
        INST_MEMEND = 24,
        INST_SETTIME = 25,
        INST_SYNCTIME = 26,
        INST_SETZYK = 27,
        INST_CLRZYK = 28,
        INST_SETZYKS = 29,
        INST_SETWR = 30,
        INST_SETAZV = 31,
        INST_INIT5K = 32,
        INST_INIT6K = 33,
        INST_SETPARS = 34,
        INST_CLRPARS = 35,
        INST_SETPARCST = 36,
        INST_CLRPARCST = 37,
        INST_SETPARFR = 38,
        INST_CLRPARFR = 39,
        INST_SETGB = 40,
        INST_SETAZ = 41,
        INST_SETAZS = 42,
        INST_SETCMPLD = 43,
        INST_CLRCMPLD = 44,
        INST_SETCMPTK = 45,
        INST_SETKWSW = 46,
        INST_COMPPRESS = 47,
        INST_COMPTEMP = 48,
        INST_COMPR = 49,
        INST_CLRCMPTK = 50,
        INST_SETPARHY = 51,
        INST_CLRPARHY = 52,
        INST_SETPARUS = 53,
        INST_SETSTAZ = 54,
        INST_CLRSTAZ = 55,
        INST_SETSTOZ = 56,
        INST_CLRSTOZ = 57,
        INST_SETSTAD = 58,
        INST_CLRSTAD = 59,
        INST_SETSTOD = 60,
        INST_CLRSTOD = 61,
        INST_SETMD = 62,
        INST_CLRMD = 63,
        INST_SETBEZKB = 64,
        INST_CLRBEZKB = 65,
        INST_SETMAK = 66,
        INST_SETKALKG = 67,
        INST_CLRKALKG = 68,
        INST_ACTOFF = 69,
        INST_ACTON = 70,
        INST_SETBEB = 71,
        INST_SETBEDIM = 72,
        INST_CLRBEDIM = 73,
        INST_SETEF1 = 74,
        INST_CLREF1 = 75,
        INST_SETEF2 = 76,
        INST_CLREF2 = 77,
        INST_SETEF3 = 78,
        INST_CLREF3 = 79,
        INST_SETEF4 = 80,
        INST_CLREF4 = 81,
        INST_SETEF5 = 82,
        INST_CLREF5 = 83,
        INST_SETEF7 = 84,
        INST_CLREF7 = 85,
        INST_SETEF8 = 86,
        INST_CLREF8 = 87,
        INST_SETMDPDMP = 88,
        INST_SETMM = 89,
        INST_SETMAUAF = 90,
        INST_SETMAUZF = 91,
        INST_CLRMAUZF = 92,
        INST_SETVM = 93,
        INST_CLRVM = 94,
        INST_SETGWMA = 95,
        INST_CLRGWMA = 96,
        INST_SETGWMI = 97,
        INST_CLRGWMI = 98,
        INST_SETGACTAH = 99,
        INST_SETGACTAL = 100,
        INST_SETGACTRH = 101,
        INST_CLRGACTRH = 102,
        INST_SETGACTRL = 103,
        INST_CLRGACTRL = 104,
        INST_SETAOUTAA = 105,
        INST_CLRAOUTAA = 106,
        INST_SETAOUTAE = 107,
        INST_CLRAOUTAE = 108,
        INST_SETSKBA = 109,
        INST_CLRSKBA = 110,
        INST_SETSKFA = 111,
        INST_CLRSKFA = 112,
        INST_SETKWNP = 113,
        INST_CLRKWNP = 114,
        INST_SETKWST = 115,
        INST_CLRKWST = 116,
        INST_SETSKEX = 117,
        INST_CLRSKEX = 118,
        INST_SETQ = 119,
        INST_CLRQ = 120,
        INST_SETBEB1 = 121,
        INST_CLRBEB1 = 122,
        INST_SETBEB2 = 123,
        INST_CLRBEB2 = 124,
        INST_SETBEMPX = 125,
        INST_CLRBEMPX = 126,
        INST_SETKALKF = 127,
        INST_CLRKALKF = 128,
        INST_SETKALKINT = 129,
        INST_CLRKALKINT = 130,
        INST_CMAW = 131,
        INST_CMIW = 132,
        INST_CMTW = 133,
        INST_CAW = 134,
        INST_ZERT = 135,
        INST_ZER = 136,
        INST_ADJ = 137,
        INST_SET = 138,
        INST_SETMEN = 139,
        INST_CLRMEN = 140,
        INST_SETWD = 141,
        INST_CLRWD = 142,
        INST_SETTDAC = 143,
        INST_SETPK = 144,
        INST_CLRPK = 145,
        INST_SETPAA = 146,
        INST_SETPE = 147,
        INST_CLRPE = 148,
        INST_SETREL = 149,
        INST_CLRREL = 150,
        INST_SETAACT = 151,
        INST_NONE = 152,  // no instruction; never indexes the table
    };

    inline static const std::string strInstrTab[INST_NONE] = {
        "X",  // 0
        "S2",  // 1
        "f9P19",  // 2
        "f1P18",  // 3
        "f3s",  // 4
        "y%06dP04",  // 5
        "y+%06dP04",  // 6
        "y+%06dP04",  // 7
        "f1P19",  // 8
        "f2P19",  // 9
        "P50",  // 10
        "f4P19",  // 11
        "f5P19",  // 12
        "i%02df5t0",  // 13
        "f3P19",  // 14
        "f1t7",  // 15
        "f4P15",  // 16
        "E%03d0P64",  // 17
        "E%03d0t5",  // 18
        "P15",  // 19
        "E%03d0P61",  // 20
        "E%03d0P63",  // 21
        "i%02df5M%03d%1d",  // 22
        "U?",  // 23
        "C04",  // 24
        "f3T%s",  // 25
        "f4T%s",  // 26
        "Z%s",  // 27
        "C11",  // 28
        "I%s",  // 29
        "W%s",  // 30
        "f1W%s",  // 31
        "f5k%s",  // 32
        "f6k%s",  // 33
        "f6k6%s",  // 34
        "f6k-6%s",  // 35
        "f6k2%s",  // 36
        "f6k-2%s",  // 37
        "f6k1%s",  // 38
        "f6k-1%s",  // 39
        "f4$%s",  // 40
        "T%s",  // 41
        "f5k%s4",  // 42
        "g%s",  // 43
        "C43",  // 44
        "f1g%s",  // 45
        "E%03d%1df2g%s",  // 46
        "f3g%s",  // 47
        "f4g%s",  // 48
        "f5g%s",  // 49
        "C44",  // 50
        "Y%s",  // 51
        "Y00",  // 52
        "f1u%s",  // 53
        "f1U%s",  // 54
        "f1C10",  // 55
        "f2U%s",  // 56
        "f2C10",  // 57
        "f1d%s",  // 58
        "f1C13",  // 59
        "f2d%s",  // 60
        "f2C13",  // 61
        "f2I%s",  // 62
        "f2C12",  // 63
        "E%03d%1df2$%s",  // 64
        "E%03d%1df2$\r",  // 65
        "f-%1d$%s",  // 66
        "f8d%s",  // 67
        "f8d000000",  // 68
        "E%03d%1do-00",  // 69
        "E%03d%1do00",  // 70
        "E%03d%1dB%s",  // 71
        "E%03d%1df1$%s",  // 72
        "E%03d%1df1$\r",  // 73
        "E%03d%1df2k1%s",  // 74
        "E%03d%1df2k-1%s",  // 75
        "E%03d%1df2k2%s",  // 76
        "E%03d%1df2k-2%s",  // 77
        "E%03d%1df2k3%s",  // 78
        "E%03d%1df2k-3%s",  // 79
        "E%03d%1df2k4%s",  // 80
        "E%03d%1df2k-4%s",  // 81
        "E%03d%1df2k5%s",  // 82
        "E%03d%1df2k-5%s",  // 83
        "E%03d%1df2k7%s",  // 84
        "E%03d%1df2k-7%s",  // 85
        "E%03d%1df2k8%s",  // 86
        "E%03d%1df2k-8%s",  // 87
        "E%03d%1df1z%s",  // 88
        "E%03d%1dm%s",  // 89
        "E%03d%1df1m%s",  // 90
        "E%03d%1dz%s",  // 91
        "E%03d%1dz01",  // 92
        "E%03d%1df1k%s",  // 93
        "E%03d%1df1k0",  // 94
        "E%03d%1dH%s",  // 95
        "E%03d%1dC08",  // 96
        "E%03d%1dL%s",  // 97
        "E%03d%1dC09",  // 98
        "E%03d%1dh%s",  // 99
        "E%03d%1dl%s",  // 100
        "E%03d%1df2R%s",  // 101
        "E%03d%1df2R-00",  // 102
        "E%03d%1df3R%s",  // 103
        "E%03d%1df3R-00",  // 104
        "E%03d%1da%s",  // 105
        "E%03d%1dC16",  // 106
        "E%03d%1de%s",  // 107
        "E%03d%1dC17",  // 108
        "E%03d%1dO%s",  // 109
        "E%03d%1dC06",  // 110
        "E%03d%1dF%s",  // 111
        "E%03d%1dC07",  // 112
        "E%03d%1df1O%s",  // 113
        "E%03d%1df1C06",  // 114
        "E%03d%1df1F%s",  // 115
        "E%03d%1df1C07",  // 116
        "E%03d%1dV%s",  // 117
        "E%03d%1dV0",  // 118
        "E%03d%1dQ%s",  // 119
        "E%03d%1dQ00000",  // 120
        "E%03d%1df1E00%s",  // 121
        "E%03d%1df1E-0000",  // 122
        "E%03d%1df2E00%s",  // 123
        "E%03d%1df2E-0000",  // 124
        "E%03d%1df2m%s",  // 125
        "E%03d%1df2m0",  // 126
        "E%03d%1df9d%s",  // 127
        "E%03d%1df9d000000",  // 128
        "E%03d%1df9z%s",  // 129
        "E%03d%1df9z00",  // 130
        "E%03d%1dC02",  // 131
        "E%03d%1dC03",  // 132
        "E%03d%1dC14",  // 133
        "E%03d%1dC18",  // 134
        "E%03d%1df5C01",  // 135
        "E%03d%1dC01",  // 136
        "E%03d%1df1C01",  // 137
        "E%03d%1df2C01",  // 138
        "E%03d%1dv%s\\%s",  // 139
        "E%03d%1dv%s\\0",  // 140
        "i%d0o19",  // 141
        "i%d0o-19",  // 142
        "i%d%df9A%s",  // 143
        "i%d%df9k%s",  // 144
        "i%d%df9k-%s",  // 145
        "i%d%df9a%s",  // 146
        "i%d%df9E%s",  // 147
        "i%d%df9E-%s",  // 148
        "f1R%d%d",  // 149
        "f1R-%d%d",  // 150
        "i%d%df7E0.%d",  // 151
    };

    // Lock-mode names by value; values above 4 show as "ERROR".
    inline static const std::string strV7LMTab[5] = {"OFF", "SLOW", "NORM", "FAST", "ERROR"};

    // Range list of connectors whose "AVER" has "6" as its second letter,
    // read like a reply line of instruction 17.
    inline static const std::string strD6RangeTab = R"(B\55$Digi;1K\0;1H\65000;1L\-65000)" "\r\n";

    // The reply-key form shared by all protocol objects and the number of the
    // table it holds (0: none built yet).
    inline static std::unique_ptr<JsonForm> sptJform;
    inline static int JsTabId = 0;

    // The instruction text of template `number` filled with `args`. Throws
    // std::out_of_range for INST_NONE and beyond, and boost::io::format_error
    // when the arguments do not match the placeholders.
    template <typename... Args>
    static std::string strFormatInstr(unsigned int number, const Args&... args) {
        if (number >= INST_NONE) {
            throw std::out_of_range("VexoraV7: no instruction template " + std::to_string(number));
        }
        boost::format text(strInstrTab[number]);
        (void)std::initializer_list<int>{((void)(text % promoted(args)), 0)...};
        return text.str();
    }

private:
    // Byte-sized numbers print as numbers, not as characters.
    template <typename T>
    static decltype(auto) promoted(const T& value) {
        if constexpr (std::is_integral<T>::value && sizeof(T) < sizeof(int)) {
            return static_cast<int>(value);
        } else {
            return (value);
        }
    }
};

}  // namespace Fieldlink
}  // namespace ZELMARK
