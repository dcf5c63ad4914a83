import os

import pytest

import quoncore
from conftest import read, write

SHARES = (
    "# shares\r\n"
    "[global]\r\n"
    "    workgroup = \"WORKGROUP\"   \r\n"
    "  ; a comment\r\n"
    "    server string=files\r\n"
    "\r\n"
    "[homes]\r\n"
    "browseable=no\r\n"
)


@pytest.fixture
def ini(workdir):
    path = os.path.join(workdir, "shares.conf")
    write(path, SHARES, "w")
    return quoncore.IniFile(path)


def test_sections_and_pairs_in_file_order(ini):
    assert ini.sections() == ["global", "homes"]
    assert list(ini) == ["global", "homes"]
    assert "homes" in ini and "printers" not in ini
    assert ini["global"].items() == [("workgroup", "WORKGROUP"), ("server string", "files")]
    assert list(ini["global"]) == ["workgroup", "server string"]
    assert len(ini["homes"]) == 1
    assert ini["global"]["workgroup"] == "WORKGROUP"
    assert ini.section_dict("homes") == {"browseable": "no"}


def test_missing_key_and_section(ini):
    with pytest.raises(KeyError):
        ini["global"]["nothing"]
    assert ini["global"].get("nothing", "d") == "d"
    assert ini["printers"].items() == [] and not ini["printers"].exists
    with pytest.raises(KeyError):
        del ini["global"]["nothing"]


def test_set_changes_only_the_key_line(ini):
    ini["global"]["workgroup"] = "CORP"
    assert read(ini.path, "rb").decode() == SHARES.replace('"WORKGROUP"', '"CORP"')


def test_new_key_and_new_section(ini):
    ini["homes"]["path"] = "/home"
    ini["printers"]["load"] = "yes"
    text = read(ini.path, "rb").decode()
    # The new key copies the section's last pair; the new section is appended
    # with the file's line ends.
    assert text.startswith(SHARES + "path=/home\r\n")
    assert "[printers]\r\n" in text[len(SHARES):] and text.endswith("yes\"\r\n")
    assert ini.sections() == ["global", "homes", "printers"] and ini["printers"]["load"] == "yes"
    del ini["homes"]["browseable"]
    assert ini["homes"].items() == [("path", "/home")]


def test_edit_batch(ini):
    with ini.edit() as e:
        e["global"]["workgroup"] = "CORP"
        e["global"]["wins"] = "10.0.0.1"
        del e["homes"]["browseable"]
        del e["homes"]["not-there"]
        e["new"]["x"] = "1"
    assert ini["global"].items() == [("workgroup", "CORP"), ("server string", "files"), ("wins", "10.0.0.1")]
    assert ini["homes"].items() == []
    assert ini["new"]["x"] == "1"


def test_edit_batch_checks_every_edit_first(ini):
    with pytest.raises(ValueError, match=r"\[global\] \[bad: key would be read as a section head"):
        with ini.edit() as e:
            e["global"]["workgroup"] = "CORP"
            e["global"]["[bad"] = "1"
    assert read(ini.path, "rb").decode() == SHARES


def test_edit_batch_is_dropped_on_exception(ini):
    with pytest.raises(RuntimeError):
        with ini.edit() as e:
            e["global"]["workgroup"] = "CORP"
            raise RuntimeError
    assert read(ini.path, "rb").decode() == SHARES


@pytest.mark.parametrize("section,key,value,reason", [
    ("global", "[k", "v", "read as a section head"),
    ("global", "k", "a\nb", "line feed"),
    ("gl\nobal", "k", "v", "line feed"),
    ("global", "", "v", "key is empty"),
])
def test_unstorable_section_edit(ini, section, key, value, reason):
    with pytest.raises(ValueError, match=reason):
        ini[section][key] = value
    assert read(ini.path, "rb").decode() == SHARES


def test_values_needing_quotes_read_back(ini):
    ini["homes"]["comment"] = "  padded  "
    assert ini["homes"]["comment"] == "  padded  "


def test_whole_section_calls(ini):
    assert ini.replace_section("homes", {"path": "/srv"}, new_name="srv") is True
    assert ini.sections() == ["global", "srv"]
    assert ini.replace_section("none", {"a": "b"}) is False
    assert ini.add_section("extra", {"k": "v"}) is True
    assert ini.add_section("extra", {"k": "v"}) is False
    assert ini.find_value("/SRV") == ("srv", "path")
    assert ini.find_value("nowhere") is None
    assert ini.remove_section("extra") is True
    assert ini.remove_section("extra") is False
    assert ini.sections() == ["global", "srv"]


@pytest.mark.parametrize("line,name", [("[global]", "global"), ("[a]b]  ", "a]b"), ("[]", ""), ("x=1", None)])
def test_section_head(line, name):
    assert quoncore.section_head(line) == name
