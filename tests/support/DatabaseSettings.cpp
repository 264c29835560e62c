#include "DatabaseSettings.h"
#include "MeasureFileSettings.h"

namespace vextest {

void setDatabaseSettings(Json::Value& r, const std::string& folder, const std::string& masters) {
    r["INI"]["CONFIG"]["WEBSERVERNAME"] = "box";
    r["MEM"]["DEST"][0]["DEMO"] = folder;
    r["MEM"]["DEST"][0]["UNC"] = "/work/";
    r["MEM"]["DEST"][1]["DEMO"] = masters;
    r["MEM"]["DEST"][1]["UNC"] = "/";
    Json::Value& mem = r["INI"]["DTBS"]["MEM"];
    mem["CHECKCYLCE"] = 0;
    vextest::setMeasureFiles(mem);
    Json::Value& systemLog = r["INI"]["DTBS"]["SYSTEMLOG"];
    systemLog["DATABASE"] = folder + "/work/systemlog.db";
    systemLog["MASTER"] = masters + "/systemlog.db";
    systemLog["TEMP"] = folder + "/work/systemlog.tmp";
    systemLog["MAXLOGSIZE"] = 1000;
    systemLog["MAXLOGDURATION"] = 30;
    Json::Value& users = r["INI"]["DTBS"]["VEXORA"];
    users["DATABASE"] = folder + "/work/vexora.db";
    users["MASTER"] = masters + "/users.db";
    users["TEMP"] = folder + "/work/vexora.tmp";
}

}  // namespace vextest
