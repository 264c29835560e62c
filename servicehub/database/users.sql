-- Master copy of the user database: roles with their rights, users, and the
-- rights every user gets. It holds no user and no password; the
-- administrator is made when a box's user database is made.
PRAGMA user_version = 1;

CREATE TABLE zq_tbl_USER_MD_Group (
    NGroupID    INTEGER PRIMARY KEY AUTOINCREMENT,
    SGroup      TEXT    NOT NULL UNIQUE,
    NLangID     INTEGER NOT NULL,   -- text id of the role's description
    NGroupLevel INTEGER NOT NULL    -- client level: telegrams below it are not delivered
);

-- Rights of a role: SKey a subtree key of the master JSON, SValue a JSON
-- literal written into the login answer as "AUT".
CREATE TABLE zq_tbl_USER_MD_Right (
    NRightID    INTEGER PRIMARY KEY AUTOINCREMENT,
    NRefGroupID INTEGER NOT NULL REFERENCES zq_tbl_USER_MD_Group (NGroupID),
    SKey        TEXT,
    SValue      TEXT
);

CREATE TABLE zq_tbl_USER_User (
    NUserID     INTEGER PRIMARY KEY AUTOINCREMENT,
    SUser       TEXT    NOT NULL,   -- lower case
    SPassword   TEXT,
    SHint       TEXT,
    NRefGroupID INTEGER NOT NULL REFERENCES zq_tbl_USER_MD_Group (NGroupID),
    DTLastLogin REAL                -- milliseconds; -1 never logged in
);

-- Rights that every user gets before those of the role.
CREATE TABLE zq_tbl_Setting_DATA (
    NSettingID INTEGER PRIMARY KEY AUTOINCREMENT,
    SKey       TEXT NOT NULL UNIQUE,
    SValue     TEXT
);

-- A user without an existing role would be missing from both views: no
-- login and no entry in the user list. Such rows are refused.
CREATE TRIGGER zq_trg_USER_User_RoleOnInsert BEFORE INSERT ON zq_tbl_USER_User
WHEN NOT EXISTS (SELECT 1 FROM zq_tbl_USER_MD_Group WHERE NGroupID = NEW.NRefGroupID)
BEGIN
    SELECT RAISE(ABORT, 'unknown role');
END;

CREATE TRIGGER zq_trg_USER_User_RoleOnUpdate BEFORE UPDATE OF NRefGroupID ON zq_tbl_USER_User
WHEN NOT EXISTS (SELECT 1 FROM zq_tbl_USER_MD_Group WHERE NGroupID = NEW.NRefGroupID)
BEGIN
    SELECT RAISE(ABORT, 'unknown role');
END;

-- One row per right of the user's role.
CREATE VIEW zq_V_USER_UserRight AS
SELECT u.NUserID, g.NGroupID, g.SGroup, r.NRightID, r.SKey, r.SValue, u.SUser, u.SPassword
FROM zq_tbl_USER_User AS u
JOIN zq_tbl_USER_MD_Group AS g ON g.NGroupID = u.NRefGroupID
JOIN zq_tbl_USER_MD_Right AS r ON r.NRefGroupID = g.NGroupID
ORDER BY u.NUserID, r.NRightID;

-- One row per user with the role.
CREATE VIEW zq_v_USER_UserGroup AS
SELECT u.NUserID, u.SUser, u.SPassword, u.SHint, u.DTLastLogin,
       g.NGroupID, g.SGroup, g.NLangID, g.NGroupLevel
FROM zq_tbl_USER_User AS u
JOIN zq_tbl_USER_MD_Group AS g ON g.NGroupID = u.NRefGroupID
ORDER BY u.NUserID;

INSERT INTO zq_tbl_USER_MD_Group (NGroupID, SGroup, NLangID, NGroupLevel) VALUES (1, 'Administrator', 1, 0);
INSERT INTO zq_tbl_USER_MD_Group (NGroupID, SGroup, NLangID, NGroupLevel) VALUES (2, 'User', 2, 20);

-- "USMG" with "AUT" true is the administration right (user management).
INSERT INTO zq_tbl_USER_MD_Right (NRefGroupID, SKey, SValue) VALUES (1, 'USMG', 'true');
INSERT INTO zq_tbl_USER_MD_Right (NRefGroupID, SKey, SValue) VALUES (2, 'USMG', 'false');

INSERT INTO zq_tbl_Setting_DATA (SKey, SValue) VALUES ('DACT', 'true');
INSERT INTO zq_tbl_Setting_DATA (SKey, SValue) VALUES ('MEAS', 'true');
