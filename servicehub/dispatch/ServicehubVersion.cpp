// The request side's dispatcher, clients and databases are not built yet;
// this keeps the library target in the build until they are.
namespace TALVERON {
namespace HighLevelCommunication {
const char* servicehubVersion() { return "0.1"; }
}  // namespace HighLevelCommunication
}  // namespace TALVERON
