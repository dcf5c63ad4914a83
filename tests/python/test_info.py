import os
import subprocess
import sys

import quoncore
from conftest import read, write


def test_info_set_get_remove():
    quoncore.info_set("hostname", "nas-1")
    assert quoncore.info_get("hostname") == "nas-1"
    assert quoncore.info()["hostname"] == "nas-1"
    assert 'hostname="nas-1"\n' in read(quoncore.INFO_PATH)
    assert quoncore.info_remove("hostname") == 1
    assert quoncore.info_get("hostname") is None
    assert quoncore.info_remove("hostname") == 0


def test_codepage_setting():
    quoncore.set_codepage("jpn")
    assert quoncore.codepage() == quoncore.codepage_id("jpn")
    try:
        quoncore.set_codepage("klingon")
    except ValueError as e:
        assert "klingon" in str(e)
    else:
        raise AssertionError("an unknown name was stored")


def test_capabilities_and_limits_as_dicts():
    # The answers are remembered for the process's life: a fresh interpreter
    # reads the factory file written here.
    os.makedirs("/etc.defaults", exist_ok=True)
    write(quoncore.FACTORY_INFO_PATH, 'supportraid="yes"\nsupportsas="no"\nmaxdisks="8"\nmaxlanport="4"\n')
    code = "import json, quoncore; print(json.dumps([quoncore.capabilities(), quoncore.limits(), quoncore.supports('supportraid')]))"
    out = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, check=True).stdout
    import json
    caps, limits, raid = json.loads(out)
    assert caps["SupportRAID"] is True and caps["SupportSAS"] is False
    assert all(isinstance(v, bool) for v in caps.values()) and len(caps) == 36
    assert limits == {"MaxDisk": 8, "MaxLanPort": 4, "MaxSysRaidDisk": 8}
    assert raid is True
    assert quoncore.factory_info()["maxdisks"] == "8"


def test_pxm_timeout_and_mirror():
    quoncore.set_pxm_timeout(30)
    assert quoncore.pxm_timeout() == 30
    quoncore.info_set("model", "X9")
    quoncore.mirror_info("model")
    assert quoncore.mirrored_info("model") == "X9"
    assert quoncore.mirrored_info("nothing") is None
