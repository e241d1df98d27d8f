#!/usr/bin/env bash
# Seeds of fuzz_tape_tap: a version 1 TAP holding one program in the ROM
# loader's encoding (shortened pilots), and a version 0 and a version 2 tape.
set -euo pipefail
out=$1
perl - "$out" <<'PERL'
use strict;
my $out = shift;
my @d;
sub p { push @d, @_ }
sub byte {
    my ($v) = @_;
    p(0x56, 0x42);
    my $c = 1;
    for my $b (0 .. 7) {
        my $x = ($v >> $b) & 1;
        $c ^= $x;
        p($x ? (0x42, 0x30) : (0x30, 0x42));
    }
    p($c ? (0x42, 0x30) : (0x30, 0x42));
}
sub copy {
    my ($rep, @data) = @_;
    byte($_ | ($rep ? 0 : 0x80)) for reverse 1 .. 9;
    my $s = 0;
    for (@data) { byte($_); $s ^= $_ }
    byte($s);
    p(0x56, 0x30);
}
sub block {
    my ($pilot, @data) = @_;
    p((0x30) x $pilot); copy(0, @data); p((0x30) x 79); copy(1, @data); p((0x30) x 78);
}
my @body = (0x0b, 0x08, 0x0a, 0x00, 0x99, 0x22, 0x48, 0x49, 0x22, 0, 0, 0);
my @h = (0x20) x 192;
@h[0 .. 4] = (3, 0x01, 0x08, 0x01 + @body, 0x08);
@h[5 .. 8] = map { ord } split //, "SEED";
block(1100, @h);
p(0, 0xa0, 0x86, 0x01);
block(40, @body);
sub tap {
    my ($name, $version, @pulses) = @_;
    open(my $f, '>:raw', "$out/$name") or die;
    print $f "C64-TAPE-RAW", pack('CCCCV', $version, 0, 0, 0, scalar @pulses), pack('C*', @pulses);
    close $f;
}
tap('v1', 1, @d);
tap('v0', 0, (0x30) x 40, 0, 0x56, 0x42, 0);
tap('v2', 2, map { ($_ >> 1, $_ - ($_ >> 1)) } @d[0 .. 3000]);
PERL
