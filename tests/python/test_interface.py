"""Every exported function of the C interface is reachable from Python, or
left out on purpose with the reason."""

import os

import quoncore

# C function -> the Python name that reaches it.
REACHED = {
    "QUONErrText": "err_text", "QUONErrName": "err_name",
    "QLIBCErrGet": "Error.code", "QLIBCErrorGetFile": "Error.unit", "QLIBCErrorGetLine": "Error.line",
    "QLIBCErrSetEx": "Error (state cleared before each call)", "QLIBCErrLogSet": "log_append",
    "QLIBCFileGetKeyValue": "get", "QLIBCFileSetKeyValue": "set", "QLIBCFileAppendKey": "append",
    "QLIBCFileRemoveKey": "remove", "QLIBCFileCheckKeyValue": "check", "QLIBCFileGetPair": "pairs",
    "QLIBCFileGetKeys": "pairs_by", "QLIBCFileSetKeys": "set_many", "QLIBCFileSetPair": "write_pairs",
    "QLIBCIFileCheckFormat": "check_format", "QLIBCFileITmpName": "temp_name",
    "QLIBCFileEnumSection": "IniFile.sections", "QUONFileSectionGet": "Section.__getitem__",
    "QUONFileSectionSet": "Section.__setitem__", "QUONFileSectionRemoveKey": "Section.__delitem__",
    "QUONFileSectionEdit": "IniFile.edit",
    "QUONFileSectionPairs": "Section.items", "QLIBCFileGetSection": "IniFile.section_dict",
    "QLIBCFileSetSection": "IniFile.replace_section", "QLIBCFileRemoveSection": "IniFile.remove_section",
    "QLIBCFileAddSectionAtomic": "IniFile.add_section", "QLIBCFileGetSectionByValue": "IniFile.find_value",
    "QLIBCFileGetSectionName": "section_head",
    "QLIBCFileReadLines": "read_lines", "QLIBCFileGetLine": "get_line", "QLIBCFileAddLine": "add_line",
    "QLIBCFileSetLine": "set_line", "QLIBCFileLineComment": "comment_lines",
    "QLIBCFileReplaceSubStr": "replace_substring", "QLIBCFileRemoveLine": "remove_line",
    "QLIBCFileReplaceLine": "replace_line", "QLIBCFileMatchLineNo": "line_number",
    "QLIBCILineMatch": "line_matches", "QLIBCILineKeyMatch": "key_matches", "QLIBCFileMatch": "fields_match",
    "QLIBCFileAddLineByKey": "add_line_by_fields", "QLIBCFileSetLineByKey": "set_line_by_fields",
    "QLIBCFileUTF8BomStrip": "strip_bom",
    "QUONFileLockMs": "lock", "QLIBCFileUnlock": "lock", "QUONFileLockPath": "lock_file",
    "QUONFileLockFd": "lock_fd", "QUONFilePairRefusal": "set (the ValueError's reason)",
    "QUONFileValueNeedsQuotes": "set (the ValueError's reason)", "QUONFileKeys": "keys",
    "QUONFileKeyState": "key_state", "QUONCodePageCount": "codepages", "QUONCodePageName": "codepages",
    "QUONCodePageCharset": "codepages", "QUONCodePageId": "codepage_by_name", "QLIBCFileLockTableGet": "lock_table",
    "QLIBCILockCheckDir": "ensure_lock_files", "QLIBCFileLockInfoDump": "log_lock_holders",
    "QLIBCFileLockByFile": "lock_file.try_acquire",     "QLIBCFileUnlockByFile": "lock_file.release",
    "QLIBCFileExist": "exists", "QLIBCFileTouch": "touch", "QLIBCFileCheckDir": "is_dir",
    "QLIBCFileEnumDir": "listdir", "QLIBCFileUTime": "set_times", "QLIBCFileCreateTimeGet": "creation_time",
    "QLIBCFileStat": "stat", "QLIBCFileCaselessStat": "stat", "QLIBCFileLStat": "stat",
    "QLIBCFileCaselessLStat": "stat", "QLIBCFileFStat": "fstat",
    "QUONProcRunEx": "run", "QLIBCPs": "ps", "QLIBCIsProcAlive": "is_running", "QLIBCKill": "kill",
    "QLIBCReadPidFile": "read_pid_file", "QLIBCProcPidFileCreate": "write_pid_file",
    "QLIBCProcAlive": "pid_exists", "QLIBCProcSignalByPidFile": "signal_pid_file",
    "QLIBCProcAliveByPidFile": "pid_file_alive", "QLIBCProcGetByPid": "process", "QLIBCProcFree": "process",
    "QLIBCProcOomScoreSet": "set_oom_score", "QLIBCModuleIsLoad": "module_loaded",
    "QLIBCAmbientAllCap": "raise_ambient_capabilities", "QLIBCEncShParam": "shell_quote",
    "QLIBCExecv": "execv", "QLIBCExec": "exec_clean", "QLIBCBackgroundExec": "background_exec",
    "QLIBCSemOpen": "Semaphore", "QLIBCSemClose": "Semaphore.close", "QLIBCSemLock": "Semaphore.acquire",
    "QLIBCSemTryLock": "Semaphore.acquire", "QLIBCSemUnlock": "Semaphore.release",
    "QLIBCBdbOpen": "Store", "QLIBCBdbClose": "Store.close", "QLIBCBdbGet": "Store.__getitem__",
    "QLIBCBdbSet": "Store.__setitem__", "QLIBCBdbDelete": "Store.__delitem__",
    "QLIBCBdbCursorSetType": "Store.keys", "QLIBCBdbCursorGet": "Store.items", "QLIBCBdbFree": "Store.close",
    "QLIBCBdbConfSyncTimeSet": "Store.set_conf_sync_time", "QLIBCBdbConfSyncTimeGet": "Store.conf_sync_time",
    "QLIBCBdbIsNeedToRebuild": "Store.needs_rebuild", "QLIBCBdbFileSyncTimeSet": "Store.set_file_sync_time",
    "QLIBCBdbFileSyncTimeGet": "Store.file_sync_time",
    "QLIBCListDBGet": "Store.get_list", "QLIBCListDBGet1": "Store.get_list",
    "QLIBCListDBSet": "Store.set_list", "QLIBCListDBSet1": "Store.set_list",
    "QLIBCDBTSet": "encode_record", "QLIBCDBTEncode": "encode_record", "QLIBCDBTCopyOut": "decode_record",
    "QLIBCListDBPack": "pack_list", "QLIBCListDBUnpack": "unpack_list",
    "QLIBCSzHashSerialize": "serialize_table", "QLIBCSzHashDeserialize": "deserialize_table",
    "QLIBCSzListAlloc": "read_lines", "QLIBCSzListFree": "read_lines", "QLIBCSzListGet": "read_lines",
    "QLIBCSzListPush": "fields_match", "QLIBCSzListSortItems": "sort",
    "QLIBCSzListSorted": "sort", "QLIBCSzListStrcmp": "sort", "QLIBCSzListUTF8StrCasecmp": "sort",
    "QLIBCSzHashAlloc": "set_many", "QLIBCSzHashFree": "set_many", "QLIBCSzHashSetValue": "set_many",

    "QLIBCUnicodeStrCPToUTF8": "to_utf8", "QLIBCUnicodeStrUTF8ToCP": "from_utf8",
    "QLIBCUnicodeStrUTF16ToUTF8": "utf16_to_utf8", "QLIBCUnicodeUTF8StrUpper": "upper",
    "QLIBCUnicodeUTF8StrCmp": "compare", "QLIBCUnicodeUTF8StrCaseCmp": "casecompare",
    "QLIBCUnicodeUTF8StrCountChar": "char_count", "QLIBCUnicodeUTF8StrNormalize": "normalize",
    "QLIBCUnicodeUTF8ForwardNChar": "forward", "QLIBCUnicodeIsUTF8": "is_utf8",
    "QLIBCUnicodeStrUTF16ToPunycode": "punycode", "QLIBCUnicodeReInitLocale": "reinit_locale",
    "QLIBCCodepageValueParse": "codepage_id", "QLIBCCodePageGet": "codepage", "QLIBCCodePageSet": "set_codepage",
    "QLIBCBase64SzEncodeFull": "b64encode", "QLIBCBase64SzEncodeBuffer": "b64encode_short",
    "QLIBCBase64SzEncodeOneLine": "b64encode_short", "QLIBCBase64Decode": "b64decode",
    "QLIBCBase64Table": "b64_char",
    "QLIBCCryptSzEncrypt": "seal", "QLIBCCryptSzDecrypt": "unseal", "QLIBCCryptBufCrypt": "rotor",
    "QLIBCCopyright": "print_banner",
    "QLIBCStrTrim": "trim", "QLIBCStrTrimSpace": "trim_quotes", "QLIBCStrEncodeColon": "encode_colon",
    "QLIBCStrDecodeColon": "decode_colon", "QLIBCStrTok": "split_tokens", "QLIBCStrSep": "split_fields",
    "QLIBCStrSepPair": "split_pair",
    "QLIBCSupportGet": "supports", "QLIBCMaxDiskGet": "limits", "QLIBCMaxLanPortGet": "limits",
    "QLIBCMaxSysRaidDiskGet": "limits", "QLIBCConfGetPXMTimeout": "pxm_timeout",
    "QLIBCConfSetPXMTimeout": "set_pxm_timeout", "QLIBCINFOSetKeyValue": "info_set",
    "QLIBCINFORemoveKey": "info_remove", "QLIBCInfoCopyKeyValToTmp": "mirror_info",
    "QLIBCInfoGetKeyValFromTmp": "mirrored_info",
}
# Every capability predicate is one entry of capabilities().
for _name in ("SupportRAID SupportUart2 IsPodBox SupportSAS SupportRAIDGroup SupportDualhead SupportESata IsVPXM "
              "IsKPXM IsGuestVPXM IsNorvPXM SupportSysRaidCustomization IsSystemDRRunning SupportBuzzer "
              "SupportLEDBrightnessAdjust SupportSysAdjust SupportPerfEvent SupportNVMe SupportDiskStatusDebug "
              "BlockM2SATA SupportM2AllDev SupportPortMappingV2 SupportDiskCompatibility SupportDiskLatencyMonitor "
              "SupportInstallOnlyDev SupportWdda SataDeepSleepEn SupportDiskIntfCheck SupportIsolatedDiskSystem "
              "SupportMultipath SupportOobCtl SupportPetaVolume SupportInternalVolumeByNvme TalvenixDriveOnly "
              "SupportRKSeries SupportLedBehaviorV2").split():
    REACHED["QLIBC" + _name] = "capabilities"

_CONTAINER = "a container of C strings: Python's list, dict and set take its place at the boundary"
_ENGINE = "the table's internal steps, exported for the library's own use"
# C name -> why Python has no way to it.
LEFT_OUT = {
    "QLIBCFileLock": "lock waits through QUONFileLockMs, the same call with its limit in milliseconds",
    "QLIBCFileLockTimeByFile": "lock_file waits through QUONFileLockPath, the same wait in milliseconds",
    "QUONProcRun": "run goes through QUONProcRunEx, the same run with the limit's signal and kill delay",
    "QLIBCFileCloseLock": "closes the thread's named locks without unlocking: it would break the lock objects still held",
    "QLIBCFileTempFileOpen": "returns a C stream; Python's tempfile does the same",
    "QLIBCFileHash2File": "writes to a C stream; IniFile.add_section and replace_section write sections",
    "QLIBCFileAddSection": "appends in place; IniFile.add_section uses the whole-file rewrite (QLIBCFileAddSectionAtomic)",
    "QLIBCIFileModifySection": "the step under replace_section and remove_section, which reach it",
    "QLIBCFileGetSectionValue": "the look-up of Section.__getitem__ (QUONFileSectionGet) through a fixed buffer",
    "QLIBCFileSetSectionValue": "the edit of Section.__setitem__ (QUONFileSectionSet), which also adds a missing key or section",
    "QLIBCIFileIsSection": "a line-level step of the section reader; section_head reads a head",
    "QLIBCIFileMatchSection": "a line-level step of the section reader; section_head reads a head",
    "QLIBCFileParseSectionName": "a line-level step of the section reader; section_head reads a head",
    "QLIBCProcForkEx": "forking the interpreter from C skips Python's own fork handling: os.fork",
    "QLIBCProcFork": "forking the interpreter from C skips Python's own fork handling: os.fork",
    "QLIBCProcForkChildNoWait": "forking the interpreter from C skips Python's own fork handling: os.fork",
    "QLIBCProcParallelProcess": "runs a C callback in forked workers: multiprocessing",
    "QLIBCExecl": "variadic; execv and exec_clean run the same way",
    "QLIBCTimedExecWithEnv": "changes the process's SIGCHLD action and serves one call at a time; run has the time limit",
    "QLIBCPopen": "a C stream to a child; run captures its output, subprocess.Popen streams",
    "QLIBCPopenv": "a C stream to a child; run captures its output, subprocess.Popen streams",
    "QLIBCPclose": "a C stream to a child; run captures its output, subprocess.Popen streams",
    "QLIBCFgets": "retries of C stream and descriptor calls on EINTR: Python's I/O retries itself",
    "QLIBCRead": "retries of C stream and descriptor calls on EINTR: Python's I/O retries itself",
    "QLIBCWrite": "retries of C stream and descriptor calls on EINTR: Python's I/O retries itself",
    "QLIBCStrSnprintf": "C string formatting and buffers: Python's str does it",
    "QLIBCStrGet": "C string formatting and buffers: Python's str does it",
    "QLIBCStrGetEx": "C string formatting and buffers: Python's str does it",
    "QLIBCStrPut": "C string formatting and buffers: Python's str does it",
    "QLIBCStrCat": "C string formatting and buffers: Python's str does it",
    "QLIBCStrJoin": "C string formatting and buffers: Python's str does it",
    "QLIBCStrReplace": "C string formatting and buffers: Python's str does it",
    "QLIBCStrDelete": "C string formatting and buffers: Python's str does it",
    "QLIBCStrTokIndex": "a C token cursor; split_tokens gives the tokens",
    "QLIBCStrCaseLower": "byte-wise lower-casing under the C locale: str.lower",
    "QLIBCCheckAndRealloc": "C heap memory",
    "reallocf": "C heap memory",
    "QLIBCBase64SzEncodeBuf": "b64encode_short reaches the two fixed-flag forms of this call",
    "QLIBCCryptBufEncrypt": "the same transform as QLIBCCryptBufCrypt (rotor) under another name",
    "QLIBCCryptBufDecrypt": "the same transform as QLIBCCryptBufCrypt (rotor) under another name",
    "QUONICryptInit": "every transform builds the rotor tables itself",
    "QLIBCUnicodeIOpenCollator": "returns ICU's collator; compare and casecompare use it",
    "QLIBCUnicodeIOpenConvertor": "returns an ICU converter; to_utf8 and from_utf8 use it",
    "QLIBCUnicodeIUTF16StrUpper": "UTF-16 unit buffers; upper does the same on str",
    "dbopen": "the btree engine's own entry point; Store opens stores",
    "QLIBCDListAlloc": "a list of C pointers: Python's list",
}
for _n in ("Append Delete FirstNodeGet ForEach Free NextNodeGet NodeAlloc NodeDataGet NodeFree Prepend "
           "PrevNodeGet RemoveLink").split():
    LEFT_OUT["QLIBCDList" + _n] = "a list of C pointers: Python's list"
for _n in ("Alloc CoreErrorsGet CoreSuccess Expand Free GetCoreErrorByIndex Init PluginSuccess SetCoreError "
           "SetPluginError").split():
    LEFT_OUT["QLIBCMResult" + _n] = "a C result record for plug-ins: a Python list of codes"
for _n in ("QLIBCCopyHash QLIBCGetLookDict QLIBCSetLookDict QLIBCICheckSpace QLIBCIHashAllocator QLIBCInsertNewPair "
           "QLIBCInsertPair QLIBCQLIBIReSizeHash QLIBCQLIBIUpdateValue QLIBCRadixHashCode QLIBCISzListExpand").split():
    LEFT_OUT[_n] = _ENGINE
for _n in ("QLIBCSzHashGetValue QLIBCSzListFind QLIBCHashRemoveAll QLIBCSzHashEnumKey QLIBCSzHashGetLength QLIBCSzHashPairNum QLIBCSzHashRemoveKey "
           "QLIBCSzHashSetAdd QLIBCSzHashSetAlloc QLIBCSzHashSetAllocator QLIBCSzHashSetContains QLIBCSzHashSetFree "
           "QLIBCSzHashSetItemNum QLIBCSzHashSetLookDict QLIBCSzHashSetRemove QLIBCSzHashSetRemoveAll "
           "QLIBCSzHashSetToList QLIBCSzListAnd QLIBCSzListCaseFind QLIBCSzListClean QLIBCSzListDump2Str "
           "QLIBCSzListFindIndex QLIBCSzListInsert QLIBCSzListJoin QLIBCSzListOr QLIBCSzListPop QLIBCSzListRemove "
           "QLIBCSzListRemoveAll QLIBCSzListSet QLIBCSzListShift QLIBCSzListSub QLIBCSzListUnshift "
           "QLIBCISzListDump").split():
    LEFT_OUT[_n] = _CONTAINER
# The tool's batch edits; the module sets one key a call.
for _n in "QUONFileSetPairs QUONFileSectionSetPairs QUONFileSectionMerge QUONFileSectionDelete QUONFileRemoveKeys".split():
    LEFT_OUT[_n] = "a batch edit of the tool: IniFile.edit() batches through QUONFileSectionEdit"
LEFT_OUT["QUONFileResolveLink"] = "the tool's --follow; the module edits the path it is given"
LEFT_OUT["QUONCodePageValueName"] = "the setting names, listed for quonctl's shell completion"
# Exported data objects.
LEFT_OUT.update({
    "quonerrno": "data: the thread's code, read into Error.code",
    "pucollSysCollator": "data: ICU's collator pointer",
    "t1": "data: the published rotor tables, which the library never reads",
    "t2": "data: the published rotor tables, which the library never reads",
    "t3": "data: the published rotor tables, which the library never reads",
    "deck": "data: the published rotor tables, which the library never reads",
    "buf": "data: the published rotor tables, which the library never reads",
})


def exported():
    path = os.path.join(os.environ["QUON_SOURCE_DIR"], "src", "libquoncore.exports")
    with open(path) as f:
        return [line.split("@")[0] for line in f if line.strip() and not line.startswith("#")]


def resolve(dotted):
    obj = quoncore
    for part in dotted.split(" ")[0].split("."):
        obj = getattr(obj, part)
    return obj


def test_every_export_is_reached_or_left_out_with_a_reason():
    names = exported()
    missing = [n for n in names if n not in REACHED and n not in LEFT_OUT]
    assert missing == [], f"exported but neither reachable nor left out: {missing}"
    both = sorted(set(REACHED) & set(LEFT_OUT))
    assert both == []
    stale = sorted((set(REACHED) | set(LEFT_OUT)) - set(names))
    assert stale == [], f"listed but not exported: {stale}"
    assert all(reason for reason in LEFT_OUT.values())


def test_every_python_entry_exists():
    for c_name, py_name in REACHED.items():
        try:
            resolve(py_name)
        except AttributeError:
            raise AssertionError(f"{c_name}: quoncore has no {py_name}") from None


def test_capabilities_has_every_predicate():
    caps = quoncore.capabilities()
    for c_name, py_name in REACHED.items():
        if py_name == "capabilities":
            assert c_name[len("QLIBC"):] in caps
