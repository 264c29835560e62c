-- Master copy of the measurement database: the catalogue of runs. The value
-- table of each run (zq_tbl_MEASURE_Value_<element id>) is made at its start.
PRAGMA user_version = 1;

-- One row per run; DTEnd stays NULL while the run is open.
CREATE TABLE zq_tbl_MEASURE_Collection (
    NCollectionID             INTEGER PRIMARY KEY AUTOINCREMENT,
    SDescription              TEXT,
    DTStart                   REAL,
    DTEnd                     REAL,
    NStartMeasureDatabaseSize INTEGER,
    NMeasureDatabaseSize      INTEGER
);

-- Tree of servers, runs and their properties. NType 1 server, 2 measure,
-- 3 "ADR", 4 "DIM", 5 "KB"; NRefID a property id, for NType 2 a collection id.
CREATE TABLE zq_tbl_MEASURE_Element (
    NElementID       INTEGER PRIMARY KEY AUTOINCREMENT,
    NParentElementID INTEGER,
    NType            INTEGER,
    NRefID           INTEGER
);

CREATE TABLE zq_tbl_MEASURE_Property (
    NPropertyID   INTEGER PRIMARY KEY AUTOINCREMENT,
    SPropertyName TEXT,
    SValue        TEXT
);
