"""The README's Python example runs as written."""

import os
import re


def test_readme_example_runs(capsys):
    with open(os.path.join(os.environ["QUON_SOURCE_DIR"], "README.md")) as f:
        text = f.read()
    code = re.search(r"^## Python$.*?^```python\n(.*?)^```", text, re.S | re.M).group(1)
    exec(compile(code, "README.md", "exec"), {})
    out = capsys.readouterr().out
    assert out.startswith("8080 ['port']\n['global'] [('workgroup', 'CORP')]\n0 False ")
    assert out.endswith("[b'share'] None\n")
