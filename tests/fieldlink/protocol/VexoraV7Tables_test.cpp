#include "VexoraV7.h"

#include <gtest/gtest.h>

#include <utility>

namespace {

using ZELMARK::Fieldlink::VexoraV7;

// Every template, as the instruments expect it.
const std::pair<unsigned, std::string> kTemplates[] = {
    {0, R"(X)"},
    {1, R"(S2)"},
    {2, R"(f9P19)"},
    {3, R"(f1P18)"},
    {4, R"(f3s)"},
    {5, R"(y%06dP04)"},
    {6, R"(y+%06dP04)"},
    {7, R"(y+%06dP04)"},
    {8, R"(f1P19)"},
    {9, R"(f2P19)"},
    {10, R"(P50)"},
    {11, R"(f4P19)"},
    {12, R"(f5P19)"},
    {13, R"(i%02df5t0)"},
    {14, R"(f3P19)"},
    {15, R"(f1t7)"},
    {16, R"(f4P15)"},
    {17, R"(E%03d0P64)"},
    {18, R"(E%03d0t5)"},
    {19, R"(P15)"},
    {20, R"(E%03d0P61)"},
    {21, R"(E%03d0P63)"},
    {22, R"(i%02df5M%03d%1d)"},
    {23, R"(U?)"},
    {24, R"(C04)"},
    {25, R"(f3T%s)"},
    {26, R"(f4T%s)"},
    {27, R"(Z%s)"},
    {28, R"(C11)"},
    {29, R"(I%s)"},
    {30, R"(W%s)"},
    {31, R"(f1W%s)"},
    {32, R"(f5k%s)"},
    {33, R"(f6k%s)"},
    {34, R"(f6k6%s)"},
    {35, R"(f6k-6%s)"},
    {36, R"(f6k2%s)"},
    {37, R"(f6k-2%s)"},
    {38, R"(f6k1%s)"},
    {39, R"(f6k-1%s)"},
    {40, R"(f4$%s)"},
    {41, R"(T%s)"},
    {42, R"(f5k%s4)"},
    {43, R"(g%s)"},
    {44, R"(C43)"},
    {45, R"(f1g%s)"},
    {46, R"(E%03d%1df2g%s)"},
    {47, R"(f3g%s)"},
    {48, R"(f4g%s)"},
    {49, R"(f5g%s)"},
    {50, R"(C44)"},
    {51, R"(Y%s)"},
    {52, R"(Y00)"},
    {53, R"(f1u%s)"},
    {54, R"(f1U%s)"},
    {55, R"(f1C10)"},
    {56, R"(f2U%s)"},
    {57, R"(f2C10)"},
    {58, R"(f1d%s)"},
    {59, R"(f1C13)"},
    {60, R"(f2d%s)"},
    {61, R"(f2C13)"},
    {62, R"(f2I%s)"},
    {63, R"(f2C12)"},
    {64, R"(E%03d%1df2$%s)"},
    {65, R"(E%03d%1df2$)" "\r"},
    {66, R"(f-%1d$%s)"},
    {67, R"(f8d%s)"},
    {68, R"(f8d000000)"},
    {69, R"(E%03d%1do-00)"},
    {70, R"(E%03d%1do00)"},
    {71, R"(E%03d%1dB%s)"},
    {72, R"(E%03d%1df1$%s)"},
    {73, R"(E%03d%1df1$)" "\r"},
    {74, R"(E%03d%1df2k1%s)"},
    {75, R"(E%03d%1df2k-1%s)"},
    {76, R"(E%03d%1df2k2%s)"},
    {77, R"(E%03d%1df2k-2%s)"},
    {78, R"(E%03d%1df2k3%s)"},
    {79, R"(E%03d%1df2k-3%s)"},
    {80, R"(E%03d%1df2k4%s)"},
    {81, R"(E%03d%1df2k-4%s)"},
    {82, R"(E%03d%1df2k5%s)"},
    {83, R"(E%03d%1df2k-5%s)"},
    {84, R"(E%03d%1df2k7%s)"},
    {85, R"(E%03d%1df2k-7%s)"},
    {86, R"(E%03d%1df2k8%s)"},
    {87, R"(E%03d%1df2k-8%s)"},
    {88, R"(E%03d%1df1z%s)"},
    {89, R"(E%03d%1dm%s)"},
    {90, R"(E%03d%1df1m%s)"},
    {91, R"(E%03d%1dz%s)"},
    {92, R"(E%03d%1dz01)"},
    {93, R"(E%03d%1df1k%s)"},
    {94, R"(E%03d%1df1k0)"},
    {95, R"(E%03d%1dH%s)"},
    {96, R"(E%03d%1dC08)"},
    {97, R"(E%03d%1dL%s)"},
    {98, R"(E%03d%1dC09)"},
    {99, R"(E%03d%1dh%s)"},
    {100, R"(E%03d%1dl%s)"},
    {101, R"(E%03d%1df2R%s)"},
    {102, R"(E%03d%1df2R-00)"},
    {103, R"(E%03d%1df3R%s)"},
    {104, R"(E%03d%1df3R-00)"},
    {105, R"(E%03d%1da%s)"},
    {106, R"(E%03d%1dC16)"},
    {107, R"(E%03d%1de%s)"},
    {108, R"(E%03d%1dC17)"},
    {109, R"(E%03d%1dO%s)"},
    {110, R"(E%03d%1dC06)"},
    {111, R"(E%03d%1dF%s)"},
    {112, R"(E%03d%1dC07)"},
    {113, R"(E%03d%1df1O%s)"},
    {114, R"(E%03d%1df1C06)"},
    {115, R"(E%03d%1df1F%s)"},
    {116, R"(E%03d%1df1C07)"},
    {117, R"(E%03d%1dV%s)"},
    {118, R"(E%03d%1dV0)"},
    {119, R"(E%03d%1dQ%s)"},
    {120, R"(E%03d%1dQ00000)"},
    {121, R"(E%03d%1df1E00%s)"},
    {122, R"(E%03d%1df1E-0000)"},
    {123, R"(E%03d%1df2E00%s)"},
    {124, R"(E%03d%1df2E-0000)"},
    {125, R"(E%03d%1df2m%s)"},
    {126, R"(E%03d%1df2m0)"},
    {127, R"(E%03d%1df9d%s)"},
    {128, R"(E%03d%1df9d000000)"},
    {129, R"(E%03d%1df9z%s)"},
    {130, R"(E%03d%1df9z00)"},
    {131, R"(E%03d%1dC02)"},
    {132, R"(E%03d%1dC03)"},
    {133, R"(E%03d%1dC14)"},
    {134, R"(E%03d%1dC18)"},
    {135, R"(E%03d%1df5C01)"},
    {136, R"(E%03d%1dC01)"},
    {137, R"(E%03d%1df1C01)"},
    {138, R"(E%03d%1df2C01)"},
    {139, R"(E%03d%1dv%s\%s)"},
    {140, R"(E%03d%1dv%s\0)"},
    {141, R"(i%d0o19)"},
    {142, R"(i%d0o-19)"},
    {143, R"(i%d%df9A%s)"},
    {144, R"(i%d%df9k%s)"},
    {145, R"(i%d%df9k-%s)"},
    {146, R"(i%d%df9a%s)"},
    {147, R"(i%d%df9E%s)"},
    {148, R"(i%d%df9E-%s)"},
    {149, R"(f1R%d%d)"},
    {150, R"(f1R-%d%d)"},
    {151, R"(i%d%df7E0.%d)"},
};

TEST(InstructionTable, AllTemplates) {
    ASSERT_EQ(std::size(kTemplates), 152u);
    ASSERT_EQ(std::size(VexoraV7::strInstrTab), 152u);
    for (const auto& [number, text] : kTemplates) EXPECT_EQ(VexoraV7::strInstrTab[number], text) << number;
}

TEST(InstructionTable, NamedNumbers) {
    EXPECT_EQ(VexoraV7::INST_NONE, 152u);
    EXPECT_EQ(VexoraV7::INST_SETZYKS, 29u);
    EXPECT_EQ(VexoraV7::INST_SETAZS, 42u);
    EXPECT_EQ(VexoraV7::INST_DIGICONF, 20u);
    EXPECT_EQ(VexoraV7::INST_DIGIVAR, 21u);
    EXPECT_EQ(VexoraV7::strInstrTab[VexoraV7::INST_SETZYKS], "I%s");
    EXPECT_EQ(VexoraV7::strInstrTab[VexoraV7::INST_SETAZS], "f5k%s4");
    EXPECT_EQ(VexoraV7::strInstrTab[VexoraV7::INST_DIGICONF], "E%03d0P61");
    EXPECT_EQ(VexoraV7::strInstrTab[VexoraV7::INST_DIGIVAR], "E%03d0P63");
    EXPECT_EQ(VexoraV7::strInstrTab[VexoraV7::INST_MEMREAD], VexoraV7::strInstrTab[VexoraV7::INST_MEMSTOP]);
}

TEST(InstructionTable, SpecialCharacters) {
    EXPECT_EQ(VexoraV7::strInstrTab[65].back(), '\r');
    EXPECT_EQ(VexoraV7::strInstrTab[73].back(), '\r');
    for (unsigned n : {139u, 140u}) {
        EXPECT_EQ(std::count(VexoraV7::strInstrTab[n].begin(), VexoraV7::strInstrTab[n].end(), '\\'), 1) << n;
    }
}

TEST(InstructionTable, Filling) {
    const unsigned char channel = 3;  // byte-sized numbers print as numbers
    const struct {
        std::string got, want;
    } cases[] = {
        {VexoraV7::strFormatInstr(29, "+\r"), "I+\r"},
        {VexoraV7::strFormatInstr(42, ""), "f5k4"},
        {VexoraV7::strFormatInstr(42, "-"), "f5k-4"},
        {VexoraV7::strFormatInstr(38, ""), "f6k1"},
        {VexoraV7::strFormatInstr(28), "C11"},
        {VexoraV7::strFormatInstr(65, 4, 1), "E0041f2$\r"},
        {VexoraV7::strFormatInstr(70, 12, channel), "E0123o00"},
        {VexoraV7::strFormatInstr(74, 1, 9, "12"), "E0019f2k112"},
        {VexoraV7::strFormatInstr(5, 42), "y000042P04"},
        {VexoraV7::strFormatInstr(6, 123456), "y+123456P04"},
        {VexoraV7::strFormatInstr(13, 3), "i03f5t0"},
        {VexoraV7::strFormatInstr(17, 2), "E0020P64"},
        {VexoraV7::strFormatInstr(22, 1, 2, 3), "i01f5M0023"},
        {VexoraV7::strFormatInstr(66, 3, "text"), "f-3$text"},
        {VexoraV7::strFormatInstr(139, 1, 2, "A1", "xyz"), "E0012vA1\\xyz"},
        {VexoraV7::strFormatInstr(140, 1, 2, "A1"), "E0012vA1\\0"},
        {VexoraV7::strFormatInstr(141, 2), "i20o19"},
        {VexoraV7::strFormatInstr(143, 1, 2, "5.0"), "i12f9A5.0"},
        {VexoraV7::strFormatInstr(149, 1, 2), "f1R12"},
        {VexoraV7::strFormatInstr(151, 1, 2, 3), "i12f7E0.3"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
}

TEST(InstructionTable, ArgumentsMustMatchThePlaceholders) {
    EXPECT_THROW(VexoraV7::strFormatInstr(27), boost::io::format_error);        // too few
    EXPECT_THROW(VexoraV7::strFormatInstr(28, "x"), boost::io::format_error);   // too many
    EXPECT_THROW(VexoraV7::strFormatInstr(VexoraV7::INST_NONE), std::out_of_range);
    EXPECT_THROW(VexoraV7::strFormatInstr(500, 1), std::out_of_range);
}

TEST(ProtocolStatics, LockModesRangeLineAndForm) {
    const std::string modes[] = {"OFF", "SLOW", "NORM", "FAST", "ERROR"};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(VexoraV7::strV7LMTab[i], modes[i]);
    EXPECT_EQ(VexoraV7::strD6RangeTab, "B\\55$Digi;1K\\0;1H\\65000;1L\\-65000\r\n");
    EXPECT_EQ(VexoraV7::strD6RangeTab.size(), 35u);
    EXPECT_EQ(VexoraV7::sptJform, nullptr);
    EXPECT_EQ(VexoraV7::JsTabId, 0);
}

}  // namespace
