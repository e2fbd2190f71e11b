# Run by the guest's init as root, in /out; what it leaves in /out comes
# back to the host.
dd if=/dev/sr0 of=/out/dd.iso bs=2048
echo $? >/out/dd.status
