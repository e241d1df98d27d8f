#!/usr/bin/env bash
# Seeds of fuzz_vdrive_dir: the same images as fuzz_vdrive_bam.
exec bash "$(dirname "$0")/seeds_vdrive_bam.sh" "$@"
