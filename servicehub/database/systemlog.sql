-- Master copy of the system-log database. Rows are purged oldest first by
-- ROWID, which the AUTOINCREMENT key keeps rising.
PRAGMA user_version = 1;

CREATE TABLE zq_tbl_SYSLOG_LOG (
    NLogID             INTEGER PRIMARY KEY AUTOINCREMENT,
    DTCreationDateTime REAL,      -- milliseconds
    NMID               INTEGER,
    NMUID              INTEGER,
    NSeverity          INTEGER,
    SValue             TEXT       -- the whole message entry as JSON
);

CREATE INDEX zq_tbl_SYSLOG_LOG_Time ON zq_tbl_SYSLOG_LOG (DTCreationDateTime);
