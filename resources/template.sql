-- The card database as it is written out for a fresh installation.
--
-- The template generator (tools/template) runs this script on an empty
-- database and stores the result as resource 101 of the program.
-- The placeholder in the dl row is replaced by the salted digest of the
-- default password 640273815, computed by the program's own digest at build
-- time, never pasted here.
--
-- Every value is text. The column rules live in the schema, so that the
-- engine itself refuses a bad value whoever writes it. Each rule is a named
-- CHECK constraint "<column>.<rule>"; the record source turns a refusal into
-- a message that names the field and the rule:
--   <column>.type    only text (or Null) is stored, never a number or a blob
--   <column>.length  at most 50 characters
--   <column>.empty   the empty text is refused (ma and 当前积分 only)
-- Null is accepted in every column. Nothing is unique; record-set order is
-- rowid order (the order in which the rows were added).

CREATE TABLE dl (
    ma TEXT
        CONSTRAINT "ma.type" CHECK (typeof(ma) IN ('text', 'null'))
        CONSTRAINT "ma.length" CHECK (length(ma) <= 50)
        CONSTRAINT "ma.empty" CHECK (ma <> '')
);

CREATE TABLE hm (
    积分卡号 TEXT
        CONSTRAINT "积分卡号.type" CHECK (typeof(积分卡号) IN ('text', 'null'))
        CONSTRAINT "积分卡号.length" CHECK (length(积分卡号) <= 50),
    用户名 TEXT
        CONSTRAINT "用户名.type" CHECK (typeof(用户名) IN ('text', 'null'))
        CONSTRAINT "用户名.length" CHECK (length(用户名) <= 50),
    开卡日期 TEXT
        CONSTRAINT "开卡日期.type" CHECK (typeof(开卡日期) IN ('text', 'null'))
        CONSTRAINT "开卡日期.length" CHECK (length(开卡日期) <= 50),
    备注 TEXT
        CONSTRAINT "备注.type" CHECK (typeof(备注) IN ('text', 'null'))
        CONSTRAINT "备注.length" CHECK (length(备注) <= 50),
    当前积分 TEXT
        CONSTRAINT "当前积分.type" CHECK (typeof(当前积分) IN ('text', 'null'))
        CONSTRAINT "当前积分.length" CHECK (length(当前积分) <= 50)
        CONSTRAINT "当前积分.empty" CHECK (当前积分 <> '')
);

-- Look-ups by card number stay a few index steps at any table size. Not
-- unique: two cards may share a number, and a look-up finds the first. A
-- look-up ignores the case of the letters A to Z ("a100" finds "A100"), so
-- the index has that collation too; the record source gives a file made by
-- an earlier build, indexed plainly as hm_card_number, this index instead.
CREATE INDEX hm_card_number_nocase ON hm (积分卡号 COLLATE NOCASE);

INSERT INTO dl (ma) VALUES ('{{DEFAULT_PASSWORD_DIGEST}}');

INSERT INTO hm (积分卡号, 用户名, 开卡日期, 备注, 当前积分) VALUES
    ('1', 'Tolu', '2010年09月25日 12时58分26秒', '1', '100'),
    ('2', '小明', '2010年09月25日 13时12分46秒', '小明', '-100'),
    ('3', '无', '2010年09月25日 13时11分00秒', '无', '122'),
    ('4', '4', '2010年09月25日 13时16分20秒', '4', '4');
