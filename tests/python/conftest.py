"""Shared fixtures: every test runs in the private sandbox, in a fresh
directory under its /tmp, with the lock directory present."""

import os
import sys
import uuid

import pytest

if os.environ.get("QUON_SANDBOX") != "1" or not os.path.exists("/etc/quon-sandbox"):
    sys.exit("these tests write /etc, /run/zuzurar and /tmp: run them through tests/sandbox/quon-sandbox")

# The interpreter that runs the tests, for the child processes they start.
PYTHON = sys.executable


@pytest.fixture
def workdir():
    d = f"/tmp/py-{uuid.uuid4().hex}"
    os.makedirs(d)
    return d


@pytest.fixture(autouse=True)
def lock_dir():
    os.makedirs("/run/zuzurar/lock", exist_ok=True)


def write(path, text, mode="w"):
    with open(path, mode) as f:
        f.write(text)


def read(path, mode="r"):
    with open(path, mode) as f:
        return f.read()
