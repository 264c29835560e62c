#pragma once
// A small master-JSON-like document the fuzz targets run against.

#include "JsonText.h"

inline Json::Value fuzzDocument() {
    Json::Value d;
    TALVERON::JSON::parse(R"({"DATA":{"GCT":2,"G":[
        {"ACT":true,"DL":true,"ADR":"01","ID":5,"M_":[{"ACT":true,"ADR":"00","M":[{"ACT":true,"VAL":1.5,"AP":2},{"AP":1}]}]},
        {"ACT":false,"DL":false,"ADR":"02","M_":[]}]},
        "SERV":{"STAT":{"RDY":{"VAL":true}}},"L":[1,2,3]})", d);
    return d;
}
