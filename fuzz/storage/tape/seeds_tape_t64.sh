#!/usr/bin/env bash
# Seeds of fuzz_tape_t64: a two-entry archive, one claiming 0 used entries and
# one whose last entry ends at $0000.
set -euo pipefail
out=$1
perl - "$out" <<'PERL'
use strict;
my $out = shift;
sub t64 {
    my ($name, $used, @e) = @_;
    my $hdr = pack('a32vvvva24', "C64 tape image file", 0x101, scalar @e, $used, 0, "SEEDS");
    my $off = 64 + 32 * @e;
    my ($dir, $data) = ('', '');
    for (@e) {
        my ($n, $start, $end, $body) = @$_;
        $dir .= pack('CCvvvVVa16', 1, 0x82, $start, $end // $start + length $body, 0, $off + length $data, 0, $n);
        $data .= $body;
    }
    open(my $f, '>:raw', "$out/$name") or die;
    print $f $hdr, $dir, $data;
    close $f;
}
t64('two', 2, ['ONE', 0x801, undef, "\x0b\x08\x0a\x00\x99\x22ONE\x22\0\0\0"], ['TWO', 0xc000, undef, "x" x 300]);
t64('unused', 0, ['ONLY', 0x801, undef, "y" x 254]);
t64('zeroend', 1, ['ZERO', 0x801, 0, "z" x 254]);
PERL
