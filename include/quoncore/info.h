/*
 * System information files and capability predicates.
 */
#ifndef QUONCORE_INFO_H
#define QUONCORE_INFO_H

#include <quoncore/common.h>

QUON_EXTERN_C_BEGIN

/* ---- information files ---- */

/* The factory file /etc.defaults/quoninfo.conf describes the model and is
 * only read; the current file /etc/quoninfo.conf holds this installation's
 * settings. Values are stored as key="value"; look-ups take the first line
 * with the key. */

/* 1 if szKey's factory value is "yes" in any letter case, else 0 (also for
 * a NULL or missing key, an unreadable file or a value of 5 bytes or more).
 * Records nothing of its own. */
QUON_API int QLIBCSupportGet(const char *szKey);

/* Disk slots of the model ("maxdisks"), remembered after the first
 * successful read; 0 (logged) until it can be read. */
QUON_API int QLIBCMaxDiskGet(void);

/* LAN ports of the model ("maxlanport"); 0 (logged) if the model does not
 * say. Not remembered. */
QUON_API int QLIBCMaxLanPortGet(void);

/* Disks that carry the system RAID ("max_sys_raid_disks"); the slot count
 * when the model does not say. */
QUON_API int QLIBCMaxSysRaidDiskGet(void);

/* The "pxmtimeout" setting: a positive number, 15 when it is missing or not
 * positive, -1 when the current file cannot be read. */
QUON_API int QLIBCConfGetPXMTimeout(void);

/* Stores nTimeout (at least 1) as "pxmtimeout" through
 * QLIBCINFOSetKeyValue. 0, or -1 (ERR_BAD_PARAMETER for a timeout below 1,
 * or the code of QLIBCINFOSetKeyValue). */
QUON_API int QLIBCConfSetPXMTimeout(int nTimeout);

/* Stores szKey="szValue" in the current file, under the information-file
 * lock (bit 0x800, exclusive, at most 5 seconds of waiting), released on
 * every path. 0 once the file holds the pair; -1 with ERR_BAD_PARAMETER
 * (NULL, or a pair the writers' rule of <quoncore/file.h> refuses: an
 * empty key, a key with '=', CR or LF, starting with '#' or ';', with a
 * blank at an end or in quotes; a value with CR or LF; refused before the
 * lock is taken), ERR_LOCK_FAILED,
 * ERR_UNLOCK_FAILED or the rewrite's code. A failed write leaves the file
 * as it was. */
QUON_API int QLIBCINFOSetKeyValue(const char *szKey, const char *szValue);

/* Removes every line of szKey from the current file under the same lock.
 * Lines removed; 0 with ERR_KEY_NOT_FOUND when absent; -1 on failure
 * (ERR_BAD_PARAMETER, ERR_LOCK_FAILED, the rewrite's code; a missing file
 * records nothing). A failed release of the lock is recorded
 * (ERR_UNLOCK_FAILED) without changing the result. */
QUON_API int QLIBCINFORemoveKey(const char *szKey);

/* Copies szKey's current value (under 64 bytes) to the mirror file
 * /tmp/<szKey>, replaced whole. szKey must be one file name (no '/', not
 * "." or ".."; ERR_BAD_PARAMETER) short enough for "/tmp/<szKey>.tmp" to
 * stay under 64 bytes. 0, or -1 (failures after the arguments are logged,
 * not recorded). */
QUON_API int QLIBCInfoCopyKeyValToTmp(const char *szKey);

/* Reads the first line of the mirror file /tmp/<szKey> into szOut (cbOut
 * bytes, at least 1). Only a plain file owned by root or by this process's
 * user is read. 0, or -1 (ERR_BAD_PARAMETER for bad arguments; a missing or
 * untrusted mirror records nothing). */
QUON_API int QLIBCInfoGetKeyValFromTmp(const char *szKey, char *szOut, unsigned int cbOut);

/* ---- capability and edition flags ---- */

/* Each answers 1 or 0 and never fails: a switch that cannot be read means
 * no. Answers are remembered for the life of the process, except where
 * stated. Switches are read from the factory file unless stated. */

QUON_API int QLIBCSupportRAID(void);              /* supportraid */
QUON_API int QLIBCSupportUart2(void);             /* supportuart2, exactly "yes" */
QUON_API int QLIBCIsPodBox(void);                 /* podbox */
QUON_API int QLIBCSupportSAS(void);               /* supportsas */
QUON_API int QLIBCSupportRAIDGroup(void);         /* supportraidgroup */
/* support_dual_head; also remembered across processes by the marker files
 * /tmp/.dualhead and /tmp/.not.dualhead (the first wins). */
QUON_API int QLIBCSupportDualhead(void);
QUON_API int QLIBCSupportESata(void);             /* esataportcfg, a non-zero hex mask */
QUON_API int QLIBCIsVPXM(void);                   /* quonbios: hvx64, nexthvx64 or hvcloud */
QUON_API int QLIBCIsKPXM(void);                   /* k7_pxm, exactly "yes" */
/* First word of /proc/sys/kernel/quon_hw_version is "VirtualPXM"; a file
 * that cannot be read is no, logged, and asked again at the next call. */
QUON_API int QLIBCIsGuestVPXM(void);
QUON_API int QLIBCIsNorvPXM(void);                /* norv_pxm, exactly "yes" */
/* Dual heads, or five disk slots or more. */
QUON_API int QLIBCSupportSysRaidCustomization(void);
/* runsystemdr in the current file; remembered only by the marker files
 * /tmp/.systemdr.running and /tmp/.systemdr.not.running (the first wins). */
QUON_API int QLIBCIsSystemDRRunning(void);
QUON_API int QLIBCSupportBuzzer(void);            /* support_buzzer */
QUON_API int QLIBCSupportLEDBrightnessAdjust(void); /* support_led_brightness_adjustment */
QUON_API int QLIBCSupportSysAdjust(void);         /* support_sys_adjust */
QUON_API int QLIBCSupportPerfEvent(void);         /* support_performance_event */
QUON_API int QLIBCSupportNVMe(void);              /* supportnvme */
QUON_API int QLIBCSupportDiskStatusDebug(void);   /* support_disk_status_debug */
QUON_API int QLIBCBlockM2SATA(void);              /* blockm2sata */
QUON_API int QLIBCSupportM2AllDev(void);          /* support_m2_all_devices */
QUON_API int QLIBCSupportPortMappingV2(void);     /* supportportmappingv2 */
QUON_API int QLIBCSupportDiskCompatibility(void); /* support_disk_compatibility */
QUON_API int QLIBCSupportDiskLatencyMonitor(void); /* support_disk_latency_monitor */
QUON_API int QLIBCSupportInstallOnlyDev(void);    /* support_install_only_dev */
QUON_API int QLIBCSupportWdda(void);              /* support_wdda */
QUON_API int QLIBCSataDeepSleepEn(void);          /* sata_deep_sleep_en */
QUON_API int QLIBCSupportDiskIntfCheck(void);     /* support_disk_intf_check */
QUON_API int QLIBCSupportIsolatedDiskSystem(void); /* isolated_disk_system */
QUON_API int QLIBCSupportMultipath(void);         /* support_multipath */
QUON_API int QLIBCSupportOobCtl(void);            /* support_oob_ctl */
QUON_API int QLIBCSupportPetaVolume(void);        /* support_peta_volume */
QUON_API int QLIBCSupportInternalVolumeByNvme(void); /* support_internal_volume_by_nvme */
QUON_API int QLIBCTalvenixDriveOnly(void);        /* support_quondrive_ability */
/* unique is exactly "talvenix_purley_rk9100"; read at every call. */
QUON_API int QLIBCSupportRKSeries(void);
QUON_API int QLIBCSupportLedBehaviorV2(void);     /* support_led_behavior_v2 */

QUON_EXTERN_C_END

#endif
