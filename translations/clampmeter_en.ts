<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="zh_CN">
<context>
    <name>AlarmListDialog</name>
    <message>
        <source>报警列表</source>
        <translation>Alarm list</translation>
    </message>
    <message>
        <source>确认(&amp;A)</source>
        <translation>&amp;Acknowledge</translation>
    </message>
    <message>
        <source>全部确认</source>
        <translation>Acknowledge all</translation>
    </message>
    <message>
        <source>导出 CSV...</source>
        <translation>Export CSV...</translation>
    </message>
    <message>
        <source>关闭</source>
        <translation>Close</translation>
    </message>
    <message>
        <source>%1 次报警，%2 次未确认</source>
        <translation>%1 alarms, %2 not acknowledged</translation>
    </message>
</context>
<context>
    <name>AlarmSettingsDialog</name>
    <message>
        <source>报警设置</source>
        <translation>Alarm settings</translation>
    </message>
    <message>
        <source>报警设置 - %1</source>
        <translation>Alarm settings - %1</translation>
    </message>
    <message>
        <source>不设上限</source>
        <translation>no high limit</translation>
    </message>
    <message>
        <source>不设下限</source>
        <translation>no low limit</translation>
    </message>
    <message>
        <source>留空则为限值的 1%</source>
        <translation>empty: 1 % of the limit</translation>
    </message>
    <message>
        <source>报警时响铃(&amp;S)</source>
        <translation>Ring the bell when an alarm starts (&amp;S)</translation>
    </message>
    <message>
        <source>无读数时报告(&amp;N)</source>
        <translation>Report no reading after (&amp;N)</translation>
    </message>
    <message>
        <source>上限 (A)(&amp;H)：</source>
        <translation>&amp;High limit (A):</translation>
    </message>
    <message>
        <source>下限 (A)(&amp;L)：</source>
        <translation>&amp;Low limit (A):</translation>
    </message>
    <message>
        <source>持续时间(&amp;D)：</source>
        <translation>Hol&amp;d for:</translation>
    </message>
    <message>
        <source>回差 (A)(&amp;Y)：</source>
        <translation>H&amp;ysteresis (A):</translation>
    </message>
    <message>
        <source>上限</source>
        <translation>The high limit</translation>
    </message>
    <message>
        <source>下限</source>
        <translation>The low limit</translation>
    </message>
    <message>
        <source>回差</source>
        <translation>The hysteresis</translation>
    </message>
    <message>
        <source>%1“%2”不是数字。</source>
        <translation>%1 &quot;%2&quot; is not a number.</translation>
    </message>
</context>
<context>
    <name>AlarmTexts</name>
    <message>
        <source>下限 %1 A 高于上限 %2 A：没有电流能同时在两者之内。</source>
        <translation>The low limit %1 A is above the high limit %2 A: no current is ever inside both.</translation>
    </message>
    <message>
        <source>上限 %1 A 永远达不到：电流表最多显示 %2 A。</source>
        <translation>The high limit %1 A can never be reached: the meter shows at most %2 A.</translation>
    </message>
    <message>
        <source>下限 %1 A 永远达不到：电流表最多显示 %2 A。</source>
        <translation>The low limit %1 A can never be reached: the meter shows at most %2 A.</translation>
    </message>
    <message>
        <source>持续时间 %1 秒不能为负数。</source>
        <translation>The hold time %1 s cannot be negative.</translation>
    </message>
    <message>
        <source>持续时间 %1 秒太长：最多 %2 秒（一天）。</source>
        <translation>The hold time %1 s is too long: at most %2 s (a day).</translation>
    </message>
    <message>
        <source>无读数报告时间 %1 秒太短：至少 %2 秒，电流表约每半秒一个读数。</source>
        <translation>A silence of %1 s is too short: at least %2 s, as the meter gives a reading about every half second.</translation>
    </message>
    <message>
        <source>回差 %1 A 不能为负数。</source>
        <translation>The hysteresis %1 A cannot be negative.</translation>
    </message>
    <message>
        <source>报警设置中有一个值不是数字。</source>
        <translation>One of the alarm settings is not a number.</translation>
    </message>
    <message>
        <source>报警设置无法使用。</source>
        <translation>The alarm settings cannot be used.</translation>
    </message>
    <message>
        <source>上限 %1 A</source>
        <translation>high limit %1 A</translation>
    </message>
    <message>
        <source>下限 %1 A</source>
        <translation>low limit %1 A</translation>
    </message>
    <message>
        <source>报警：高于上限 %1 A</source>
        <translation>Alarm: above high limit %1 A</translation>
    </message>
    <message>
        <source>报警：低于下限 %1 A</source>
        <translation>Alarm: below low limit %1 A</translation>
    </message>
    <message>
        <source>报警：无读数</source>
        <translation>Alarm: no reading</translation>
    </message>
    <message>
        <source>状态</source>
        <translation>State</translation>
    </message>
    <message>
        <source>时间</source>
        <translation>Time</translation>
    </message>
    <message>
        <source>电流表</source>
        <translation>Meter</translation>
    </message>
    <message>
        <source>限值</source>
        <translation>Limit</translation>
    </message>
    <message>
        <source>峰值</source>
        <translation>Peak</translation>
    </message>
    <message>
        <source>时长</source>
        <translation>Duration</translation>
    </message>
    <message>
        <source>已确认</source>
        <translation>acknowledged</translation>
    </message>
    <message>
        <source>未确认</source>
        <translation>not acknowledged</translation>
    </message>
    <message>
        <source>无读数</source>
        <translation>no reading</translation>
    </message>
    <message>
        <source>%1（交流读数达不到）</source>
        <translation>%1 (an AC reading never reaches it)</translation>
    </message>
    <message>
        <source>进行中</source>
        <translation>running</translation>
    </message>
    <message>
        <source>%1（设置已更改）</source>
        <translation>%1 (settings changed)</translation>
    </message>
    <message>
        <source>导出报警</source>
        <translation>Export alarms</translation>
    </message>
    <message>
        <source>报警</source>
        <translation>Alarms</translation>
    </message>
    <message>
        <source>无法写入报警事件文件“%1”：%2。读数照常记录，报警事件不写入文件。</source>
        <translation>Cannot write the alarm events file &quot;%1&quot;: %2. The readings are recorded as before; the alarm events are not written to a file.</translation>
    </message>
    <message>
        <source>写入报警事件文件“%1”失败：%2。此后的报警事件不再写入文件。</source>
        <translation>Writing the alarm events file &quot;%1&quot; failed: %2. Later alarm events are not written to it.</translation>
    </message>
    <message>
        <source>报警：高于上限 %1 A</source>
        <comment>the narrow status frame</comment>
        <translation>Alarm: above %1 A</translation>
    </message>
    <message>
        <source>报警：低于下限 %1 A</source>
        <comment>the narrow status frame</comment>
        <translation>Alarm: below %1 A</translation>
    </message>
    <message>
        <source>报警 %1：高于 %2 A</source>
        <comment>the narrow status frame</comment>
        <translation>Alarm %1: above %2 A</translation>
    </message>
    <message>
        <source>报警 %1：低于 %2 A</source>
        <comment>the narrow status frame</comment>
        <translation>Alarm %1: below %2 A</translation>
    </message>
    <message>
        <source>报警 %1：无读数</source>
        <comment>the narrow status frame</comment>
        <translation>Alarm %1: no reading</translation>
    </message>
    <message>
        <source>报警：%1 台电流表（%2）</source>
        <comment>the narrow status frame</comment>
        <translation>Alarm: %1 meters (%2)</translation>
    </message>
    <message>
        <source>、</source>
        <comment>between the names of meters</comment>
        <translation>, </translation>
    </message>
    <message>
        <source>电流表 %1 保存的报警设置无法使用：%2 请在“报警 → 设置...”中重新设置。</source>
        <translation>The alarm settings kept for meter %1 cannot be used: %2 Set them again under Alarms → Settings....</translation>
    </message>
</context>
<context>
    <name>CurveChart</name>
    <message>
        <source>电流曲线</source>
        <translation>Current curve</translation>
    </message>
    <message>
        <source>无读数</source>
        <translation>no reading</translation>
    </message>
</context>
<context>
    <name>CurveTitle</name>
    <message>
        <source>(单位)</source>
        <translation>(unit)</translation>
    </message>
</context>
<context>
    <name>WindowDialogs</name>
    <message>
        <source>数据保存</source>
        <translation>Save</translation>
    </message>
    <message>
        <source>数据打印</source>
        <translation>Print</translation>
    </message>
</context>
<context>
    <name>HistoryPanel</name>
    <message>
        <source>历史数据</source>
        <translation>History</translation>
    </message>
    <message>
        <source>上一页</source>
        <translation>Pr&amp;ev page</translation>
    </message>
    <message>
        <source>下一页</source>
        <translation>&amp;Next page</translation>
    </message>
    <message>
        <source>记录 %1 至 %2</source>
        <translation>Records %1 to %2</translation>
    </message>
    <message>
        <source>没有记录</source>
        <translation>No records</translation>
    </message>
</context>
<context>
    <name>ListingFile</name>
    <message>
        <source>没有写入权限</source>
        <translation>no permission to write there</translation>
    </message>
    <message>
        <source>无法在该位置创建文件</source>
        <translation>the file cannot be created there</translation>
    </message>
    <message>
        <source>写入失败</source>
        <translation>writing failed</translation>
    </message>
    <message>
        <source>磁盘空间或系统资源不足</source>
        <translation>not enough disk space or system resources</translation>
    </message>
    <message>
        <source>无法用新内容替换该文件</source>
        <translation>the file cannot be replaced with the new listing</translation>
    </message>
    <message>
        <source>无法写入该文件</source>
        <translation>the file cannot be written</translation>
    </message>
    <message>
        <source>（%1）</source>
        <translation> (%1)</translation>
    </message>
    <message>
        <source>无法保存文件“%1”：%2。</source>
        <translation>Cannot save the file “%1”: %2.</translation>
    </message>
    <message>
        <source>原有文件保持不变。</source>
        <translation> The file that was there is unchanged.</translation>
    </message>
    <message>
        <source>没有文件名，数据没有保存。</source>
        <translation>No file name: nothing was saved.</translation>
    </message>
    <message>
        <source>这是一个文件夹</source>
        <translation>it is a folder</translation>
    </message>
    <message>
        <source>数据中有系统代码页无法表示的字符</source>
        <translation>the listing holds characters the system&apos;s code page cannot represent</translation>
    </message>
    <message>
        <source>它不是普通文件，不会被替换（%1）</source>
        <translation>it is not a regular file and is not replaced (%1)</translation>
    </message>
</context>
<context>
    <name>ListingPrint</name>
    <message>
        <source>无法打印到“%1”：%2。</source>
        <translation>Cannot print to “%1”: %2.</translation>
    </message>
    <message>
        <source>无法开始打印</source>
        <translation>printing cannot start</translation>
    </message>
    <message>
        <source>无法开始新的一页</source>
        <translation>a new page cannot be started</translation>
    </message>
    <message>
        <source>打印文档没有完成</source>
        <translation>the print job did not finish</translation>
    </message>
</context>
<context>
    <name>MainMenuBar</name>
    <message>
        <source>总览</source>
        <translation>&amp;Overview</translation>
    </message>
    <message>
        <source>多表</source>
        <translation>&amp;Several meters</translation>
    </message>
    <message>
        <source>重命名...</source>
        <translation>&amp;Rename...</translation>
    </message>
    <message>
        <source>仪表</source>
        <translation>&amp;Meter</translation>
    </message>
    <message>
        <source>文件(&amp;F)</source>
        <translation>&amp;File</translation>
    </message>
    <message>
        <source>数据保存</source>
        <translation>&amp;Save</translation>
    </message>
    <message>
        <source>数据打印</source>
        <translation>&amp;Print</translation>
    </message>
    <message>
        <source>退出</source>
        <translation>&amp;Quit</translation>
    </message>
    <message>
        <source>记录(&amp;R)</source>
        <translation>&amp;Record</translation>
    </message>
    <message>
        <source>开始记录...</source>
        <translation>&amp;Start recording...</translation>
    </message>
    <message>
        <source>停止记录</source>
        <translation>S&amp;top recording</translation>
    </message>
    <message>
        <source>打开记录...</source>
        <translation>&amp;Open recording...</translation>
    </message>
    <message>
        <source>视图(&amp;V)</source>
        <translation>&amp;View</translation>
    </message>
    <message>
        <source>实时电流</source>
        <translation>&amp;Live</translation>
    </message>
    <message>
        <source>曲线监测</source>
        <translation>&amp;Curve</translation>
    </message>
    <message>
        <source>历史数据</source>
        <translation>His&amp;tory</translation>
    </message>
    <message>
        <source>趋势</source>
        <translation>T&amp;rend</translation>
    </message>
    <message>
        <source>帮助(&amp;H)</source>
        <translation>&amp;Help</translation>
    </message>
    <message>
        <source>关于</source>
        <translation>&amp;About</translation>
    </message>
    <message>
        <source>发布到 MQTT...</source>
        <translation>Publish to &amp;MQTT...</translation>
    </message>
    <message>
        <source>报警(&amp;A)</source>
        <translation>&amp;Alarms</translation>
    </message>
    <message>
        <source>设置...</source>
        <translation>&amp;Settings...</translation>
    </message>
    <message>
        <source>报警列表...</source>
        <translation>Alarm &amp;list...</translation>
    </message>
    <message>
        <source>分析</source>
        <translation>&amp;Analysis</translation>
    </message>
    <message>
        <source>分析(&amp;Y)</source>
        <translation>Anal&amp;ysis</translation>
    </message>
    <message>
        <source>开始分析</source>
        <translation>&amp;Analyse</translation>
    </message>
    <message>
        <source>导出报告...</source>
        <translation>&amp;Export report...</translation>
    </message>
</context>
<context>
    <name>MainWindow</name>
    <message>
        <source>最近的记录</source>
        <translation>Re&amp;cent recordings</translation>
    </message>
    <message>
        <source>（无）</source>
        <translation>(none)</translation>
    </message>
    <message>
        <source>重命名仪表</source>
        <translation>Rename meter</translation>
    </message>
    <message>
        <source>名称太长：最多 %1 个字符（现有 %2 个）。</source>
        <translation>The name is too long: at most %1 characters (it has %2).</translation>
    </message>
    <message>
        <source>多表</source>
        <translation>Several meters</translation>
    </message>
    <message>
        <source>正在记录。请先停止记录，再切换多表。</source>
        <translation>A recording is running. Stop it before switching several meters on or off.</translation>
    </message>
    <message>
        <source>未连接</source>
        <translation>No meter linked</translation>
    </message>
    <message>
        <source>电流表</source>
        <translation>Clamp Meter</translation>
    </message>
    <message>
        <source>选项</source>
        <translation>Options</translation>
    </message>
    <message>
        <source>实时电流</source>
        <translation>&amp;Live</translation>
    </message>
    <message>
        <source>曲线监测</source>
        <translation>&amp;Curve</translation>
    </message>
    <message>
        <source>历史数据</source>
        <translation>His&amp;tory</translation>
    </message>
    <message>
        <source>数据删除</source>
        <translation>&amp;Delete</translation>
    </message>
    <message>
        <source>数据保存</source>
        <translation>&amp;Save</translation>
    </message>
    <message>
        <source>数据打印</source>
        <translation>&amp;Print</translation>
    </message>
    <message>
        <source>关于我们</source>
        <translation>About</translation>
    </message>
    <message>
        <source>关于</source>
        <translation>About</translation>
    </message>
    <message>
        <source>电流表 clampmeter %1

手持交直流钳形电流表的桌面伴侣程序。

许可证：GPL-3.0-or-later</source>
        <translation>Clamp Meter (clampmeter) %1

The desktop companion of a handheld AC/DC clamp meter.

Licence: GPL-3.0-or-later</translation>
    </message>
    <message>
        <source>发布状态：%1</source>
        <translation>Publishing s&amp;tatus: %1</translation>
    </message>
    <message>
        <source>发布到 MQTT</source>
        <translation>Publish to MQTT</translation>
    </message>
    <message>
        <source>无法保存密码文件“%1”：%2。</source>
        <translation>Cannot save the password file “%1”: %2.</translation>
    </message>
    <message>
        <source>报警</source>
        <translation>Alarms</translation>
    </message>
    <message>
        <source>保存的报警设置无法使用：%1 请在“报警 → 设置...”中重新设置。</source>
        <translation>The kept alarm settings cannot be used: %1 Set them again under Alarms → Settings....</translation>
    </message>
</context>
<context>
    <name>OverviewPanel</name>
    <message>
        <source>已连接</source>
        <translation>Linked</translation>
    </message>
    <message>
        <source>未连接</source>
        <translation>Not linked</translation>
    </message>
    <message>
        <source>最小 %1
最大 %2
平均 %3</source>
        <translation>min %1
max %2
mean %3</translation>
    </message>
    <message>
        <source>读数 %1</source>
        <translation>readings %1</translation>
    </message>
    <message>
        <source>（过载/无值 %1）</source>
        <translation> (overload/no value %1)</translation>
    </message>
    <message>
        <source>%1：%2</source>
        <translation>%1: %2</translation>
    </message>
    <message>
        <source>无读数</source>
        <translation>no reading</translation>
    </message>
    <message>
        <source>总览</source>
        <translation>Overview</translation>
    </message>
</context>
<context>
    <name>PublishDialog</name>
    <message>
        <source>发布到 MQTT</source>
        <translation>Publish to MQTT</translation>
    </message>
    <message>
        <source>把读数发布到 MQTT 服务器(&amp;P)</source>
        <translation>&amp;Publish the readings to an MQTT broker</translation>
    </message>
    <message>
        <source>已保存；留空则不变</source>
        <translation>kept; leave empty to keep it</translation>
    </message>
    <message>
        <source>mqtts：留空则信任系统的证书</source>
        <translation>mqtts: empty trusts the system&apos;s certificates</translation>
    </message>
    <message>
        <source>服务器地址(&amp;B)：</source>
        <translation>&amp;Broker URL:</translation>
    </message>
    <message>
        <source>主题前缀(&amp;T)：</source>
        <translation>&amp;Topic prefix:</translation>
    </message>
    <message>
        <source>用户名(&amp;U)：</source>
        <translation>&amp;User:</translation>
    </message>
    <message>
        <source>密码(&amp;W)：</source>
        <translation>Pass&amp;word:</translation>
    </message>
    <message>
        <source>CA 证书文件(&amp;C)：</source>
        <translation>&amp;CA file:</translation>
    </message>
    <message>
        <source>服务器地址有误：%1</source>
        <translation>The broker URL is wrong: %1</translation>
    </message>
    <message>
        <source>主题前缀有误：%1</source>
        <translation>The topic prefix is wrong: %1</translation>
    </message>
    <message>
        <source>让 Home Assistant 自动发现仪表(&amp;H)</source>
        <translation>Let &amp;Home Assistant discover the meters</translation>
    </message>
    <message>
        <source>留空则不发布需量和电能</source>
        <translation>empty: no demand or energy published</translation>
    </message>
    <message>
        <source>电压 V(&amp;V)：</source>
        <translation>&amp;Voltage (V):</translation>
    </message>
    <message>
        <source>功率因数(&amp;F)：</source>
        <translation>Power &amp;factor:</translation>
    </message>
    <message>
        <source>电压有误：应为大于 0 的伏数，或留空</source>
        <translation>The voltage is wrong: volts above 0, or empty</translation>
    </message>
    <message>
        <source>功率因数有误：应大于 0，至多 1</source>
        <translation>The power factor is wrong: above 0, at most 1</translation>
    </message>
</context>
<context>
    <name>QtWindowDialogs</name>
    <message>
        <source>重命名仪表</source>
        <translation>Rename meter</translation>
    </message>
    <message>
        <source>仪表名称（留空则用端口名）：</source>
        <translation>Meter name (empty: the port's name):</translation>
    </message>
    <message>
        <source>文本文件 (*.txt)</source>
        <translation>Text file (*.txt)</translation>
    </message>
    <message>
        <source>CSV 文件 (*.csv)</source>
        <translation>CSV file (*.csv)</translation>
    </message>
    <message>
        <source>另存为</source>
        <translation>Save As</translation>
    </message>
    <message>
        <source>开始记录</source>
        <translation>Start recording</translation>
    </message>
    <message>
        <source>打开记录</source>
        <translation>Open recording</translation>
    </message>
    <message>
        <source>所有文件 (*)</source>
        <translation>All files (*)</translation>
    </message>
    <message>
        <source>导出图片</source>
        <translation>Export picture</translation>
    </message>
    <message>
        <source>导出CSV</source>
        <translation>Export CSV</translation>
    </message>
    <message>
        <source>PNG 图片 (*.png)</source>
        <translation>PNG picture (*.png)</translation>
    </message>
    <message>
        <source>导出报告</source>
        <translation>Export report</translation>
    </message>
    <message>
        <source>浏览(&amp;B)...</source>
        <translation>&amp;Browse...</translation>
    </message>
    <message>
        <source>PDF 文件 (*.pdf)</source>
        <translation>PDF files (*.pdf)</translation>
    </message>
    <message>
        <source>标题(&amp;T)</source>
        <translation>&amp;Title</translation>
    </message>
    <message>
        <source>回路(&amp;C)</source>
        <translation>&amp;Circuit</translation>
    </message>
    <message>
        <source>文件(&amp;F)</source>
        <translation>&amp;File</translation>
    </message>
</context>
<context>
    <name>Readout</name>
    <message>
        <source>超出量程</source>
        <translation>out of range</translation>
    </message>
    <message>
        <source>过载</source>
        <translation>overload</translation>
    </message>
</context>
<context>
    <name>ReadoutPanel</name>
    <message>
        <source>实时电流值</source>
        <translation>Live current</translation>
    </message>
    <message>
        <source>无读数</source>
        <translation>no reading</translation>
    </message>
</context>
<context>
    <name>RecordingController</name>
    <message>
        <source>记录已停止：记录的仪表 %1 已断开，%2 上的另一台仪表应答了。一个记录文件只保存一台仪表的读数，记录文件“%3”保留已写入的 %4 行。</source>
        <translation>Recording has stopped: the recorded meter %1 went away and another meter answered on %2. A recording file holds one meter's readings; the %4 rows written stay in “%3”.</translation>
    </message>
    <message>
        <source>开始记录</source>
        <translation>Start recording</translation>
    </message>
    <message>
        <source>无法写入记录文件“%1”：%2。没有开始记录。</source>
        <translation>Cannot write the recording file “%1”: %2. Nothing is being recorded.</translation>
    </message>
    <message>
        <source>记录</source>
        <translation>Recording</translation>
    </message>
    <message>
        <source>写入记录文件“%1”失败：%2。记录已停止，已写入的 %3 行保留在文件中。</source>
        <translation>Writing the recording file “%1” failed: %2. Recording has stopped; the %3 rows written stay in the file.</translation>
    </message>
    <message>
        <source>打开记录</source>
        <translation>Open recording</translation>
    </message>
    <message>
        <source>无法打开“%1”：%2。</source>
        <translation>Cannot open “%1”: %2.</translation>
    </message>
    <message>
        <source>“%1”不是本程序的记录文件：第 1 行不是记录的表头。</source>
        <translation>“%1” is not a recording of this program: line 1 is not a recording header.</translation>
    </message>
    <message>
        <source>“%1”第 %2 行有误（%3），文件没有打开。</source>
        <translation>Line %2 of “%1” is wrong (%3); the file was not opened.</translation>
    </message>
    <message>
        <source>列数不对</source>
        <translation>wrong number of columns</translation>
    </message>
    <message>
        <source>导出图片</source>
        <translation>Export picture</translation>
    </message>
    <message>
        <source>无法写入图片“%1”。</source>
        <translation>Cannot write the picture “%1”.</translation>
    </message>
    <message>
        <source>导出CSV</source>
        <translation>Export CSV</translation>
    </message>
    <message>
        <source>记录文件“%1”已被删除或替换。记录已停止，已写入的 %2 行不在该位置了。</source>
        <translation>The recording file “%1” was removed or replaced. Recording stopped; the %2 rows written are no longer there.</translation>
    </message>
    <message>
        <source>“%1”的读数约需 %2 MB 内存，超过可用于回顾的 %3 MB，文件没有打开。</source>
        <translation>The readings of “%1” would need about %2 MB of memory, more than the %3 MB set aside for review; the file was not opened.</translation>
    </message>
    <message>
        <source>“%1”的行数超过可用于回顾的内存（第 %2 行），文件没有打开。</source>
        <translation>“%1” has more rows than the memory set aside for review holds (at line %2); the file was not opened.</translation>
    </message>
    <message>
        <source>无法打开“%1”：它不是普通文件（%2）。</source>
        <translation>Cannot open “%1”: it is not a regular file (%2).</translation>
    </message>
    <message>
        <source>“%1”太大，内存不够，无法显示。</source>
        <translation>“%1” is too large for the memory available; it cannot be shown.</translation>
    </message>
    <message>
        <source>“%1”第 %2 行的时间早于上一行，无法按时间顺序显示，文件没有打开。</source>
        <translation>Line %2 of “%1” is earlier than the line before it and cannot be placed in time order; the file was not opened.</translation>
    </message>
    <message>
        <source>这一行太长</source>
        <translation>the line is too long</translation>
    </message>
    <message>
        <source>无法写入图片“%1”：它不是普通文件（%2）。</source>
        <translation>Cannot write the image “%1”: it is not a regular file (%2).</translation>
    </message>
    <message>
        <source>文件超过 %1 MB</source>
        <translation>the file is larger than %1 MB</translation>
    </message>
    <message>
        <source>第 1 行不是报警事件的表头</source>
        <translation>line 1 is not the header of alarm events</translation>
    </message>
    <message>
        <source>第 %1 行有误，只显示此前的事件</source>
        <translation>line %1 is wrong; only the events before it are shown</translation>
    </message>
    <message>
        <source>无法读取报警事件文件“%1”：%2。</source>
        <translation>Cannot read the alarm events file &quot;%1&quot;: %2.</translation>
    </message>
    <message>
        <source>“%1”第 %2 行记录的已是第 %3 台仪表，回顾最多显示 %4 台，文件没有打开。</source>
        <translation>Line %2 of “%1” names meter number %3; a review shows at most %4 meters. The file was not opened.</translation>
    </message>
    <message>
        <source>没有仪表名</source>
        <translation>no meter name</translation>
    </message>
</context>
<context>
    <name>StatusPanel</name>
    <message>
        <source>连接中</source>
        <translation>connecting</translation>
    </message>
    <message>
        <source>发布中</source>
        <translation>publishing</translation>
    </message>
    <message>
        <source>重试中</source>
        <translation>retrying</translation>
    </message>
    <message>
        <source>被拒绝</source>
        <translation>refused</translation>
    </message>
    <message>
        <source>设置有误</source>
        <translation>bad settings</translation>
    </message>
    <message>
        <source>等待仪表</source>
        <translation>waiting for a meter</translation>
    </message>
    <message>
        <source>MQTT：%1</source>
        <translation>MQTT: %1</translation>
    </message>
    <message>
        <source>已写入 %1 行</source>
        <translation>%1 rows written</translation>
    </message>
    <message>
        <source>仪表：%1</source>
        <translation>Meter: %1</translation>
    </message>
    <message>
        <source>仪表：未连接</source>
        <translation>Meter: none linked</translation>
    </message>
    <message>
        <source>换表停止:%1行</source>
        <translation>New meter: %1 rows</translation>
    </message>
    <message>
        <source>信息显示</source>
        <translation>Status</translation>
    </message>
    <message>
        <source>收到的数据帧</source>
        <translation>Frame received</translation>
    </message>
    <message>
        <source>连接情况:</source>
        <translation>Link:</translation>
    </message>
    <message>
        <source>已连接</source>
        <translation>On</translation>
    </message>
    <message>
        <source>未连接</source>
        <translation>Off</translation>
    </message>
    <message>
        <source>连接指示灯：已连接</source>
        <translation>Link lamp: linked to the meter</translation>
    </message>
    <message>
        <source>连接指示灯：正在查找电表</source>
        <translation>Link lamp: searching for the meter</translation>
    </message>
    <message>
        <source>正在读取....</source>
        <translation>Reading...</translation>
    </message>
    <message>
        <source>已读:%1组</source>
        <translation>Read: %1</translation>
    </message>
    <message>
        <source>读取中断</source>
        <translation>Cut off</translation>
    </message>
    <message>
        <source>未连接仪表</source>
        <translation>No meter</translation>
    </message>
    <message>
        <source>仅列出</source>
        <translation>Listed</translation>
    </message>
    <message>
        <source>%1/%2组</source>
        <translation>%1/%2</translation>
    </message>
    <message>
        <source>记录:%1行 </source>
        <translation>Rec: %1 rows </translation>
    </message>
    <message>
        <source>已存:%1行 </source>
        <translation>Saved: %1 rows </translation>
    </message>
    <message>
        <source>文件曾被清空</source>
        <translation>file was emptied</translation>
    </message>
    <message>
        <source>记录文件被其他程序清空过 %1 次，每次都重新写入了表头；清空之后的每一行都在文件中。</source>
        <translation>Another program emptied the recording file %1 time(s); the header was written again each time, and every row since is in the file.</translation>
    </message>
    <message>
        <source>记录中断:%1行</source>
        <translation>Stopped: %1 rows</translation>
    </message>
    <message>
        <source>没有记录</source>
        <translation>No records</translation>
    </message>
</context>
<context>
    <name>TrendView</name>
    <message>
        <source>显示全部</source>
        <translation>Show all</translation>
    </message>
    <message>
        <source>清零</source>
        <translation>Reset</translation>
    </message>
    <message>
        <source>统计线</source>
        <translation>Stat lines</translation>
    </message>
    <message>
        <source>导出图片...</source>
        <translation>Export picture...</translation>
    </message>
    <message>
        <source>导出CSV...</source>
        <translation>Export CSV...</translation>
    </message>
    <message>
        <source>返回实时</source>
        <translation>Back to live</translation>
    </message>
    <message>
        <source>电流</source>
        <translation>Current</translation>
    </message>
    <message>
        <source>电流 (A)</source>
        <translation>Current (A)</translation>
    </message>
    <message>
        <source>实时读数</source>
        <translation>Live readings</translation>
    </message>
    <message>
        <source>正在读取记录 %1 ...</source>
        <translation>Reading the recording %1 ...</translation>
    </message>
    <message>
        <source>回顾记录：%1（%2 行）</source>
        <translation>Reviewing: %1 (%2 rows)</translation>
    </message>
    <message>
        <source>最小 %1  最大 %2  平均 %3  读数 %4</source>
        <translation>min %1  max %2  mean %3  readings %4</translation>
    </message>
    <message>
        <source>（过载/无值 %1）</source>
        <translation> (overload/no value %1)</translation>
    </message>
    <message>
        <source>  时长 %1</source>
        <translation>  duration %1</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>无读数</source>
        <translation>no reading</translation>
    </message>
    <message>
        <source>过载</source>
        <translation>overload</translation>
    </message>
    <message>
        <source>趋势图：%1 至 %2，最新读数 %3</source>
        <translation>Trend plot: %1 to %2, latest reading %3</translation>
    </message>
    <message>
        <source>整个记录</source>
        <translation>Whole recording</translation>
    </message>
    <message>
        <source>%1：%2</source>
        <translation>%1: %2</translation>
    </message>
    <message>
        <source>自 %1 起</source>
        <translation>Since %1</translation>
    </message>
    <message>
        <source>记录 %1</source>
        <translation>Recording %1</translation>
    </message>
    <message>
        <source>记录 %1（已停止，%2 行）</source>
        <translation>Recording %1 (stopped, %2 rows)</translation>
    </message>
    <message>
        <source>多台仪表时不画统计线，各表的统计见下方文字</source>
        <translation>With several meters no statistic lines are drawn; each meter's statistics are in the text below</translation>
    </message>
    <message>
        <source>光标</source>
        <translation>C&amp;ursors</translation>
    </message>
    <message>
        <source>时间窗：跟随最新读数显示的时长</source>
        <translation>Time window: how much of the newest readings is shown</translation>
    </message>
    <message>
        <source>间断</source>
        <translation>gap</translation>
    </message>
    <message>
        <source>报警开始</source>
        <translation>alarm start</translation>
    </message>
    <message>
        <source>报警结束</source>
        <translation>alarm end</translation>
    </message>
    <message>
        <source>显示范围 %1：%2</source>
        <translation>On screen %1: %2</translation>
    </message>
</context>
<context>
    <name>WindowPublishing</name>
    <message>
        <source>服务器地址“%1”有误：%2</source>
        <translation>the broker URL “%1” is wrong: %2</translation>
    </message>
    <message>
        <source>主题前缀“%1”有误：%2</source>
        <translation>the topic prefix “%1” is wrong: %2</translation>
    </message>
    <message>
        <source>无法读取密码文件“%1”：%2</source>
        <translation>cannot read the password file “%1”: %2</translation>
    </message>
    <message>
        <source>另一个客户端在用客户端标识 %1</source>
        <translation>another client uses the client id %1</translation>
    </message>
    <message>
        <source>未发布（%1）</source>
        <translation>not publishing (%1)</translation>
    </message>
    <message>
        <source>正在连接 %1</source>
        <translation>connecting to %1</translation>
    </message>
    <message>
        <source>已连接 %1，主题 %2</source>
        <translation>connected to %1, topics under %2</translation>
    </message>
    <message>
        <source>无法连接 %1（%2），稍后重试</source>
        <translation>cannot reach %1 (%2); trying again</translation>
    </message>
    <message>
        <source>%1 拒绝连接（%2），已停止发布</source>
        <translation>%1 refused the connection (%2); publishing stopped</translation>
    </message>
    <message>
        <source>%1 不接受发布的读数（%2）</source>
        <translation>%1 does not take the readings (%2)</translation>
    </message>
    <message>
        <source>未发布</source>
        <translation>not publishing</translation>
    </message>
    <message>
        <source>无法读取 CA 证书文件“%1”：没有这个文件</source>
        <translation>cannot read the CA file “%1”: no such file</translation>
    </message>
    <message>
        <source>已连接 %1，%2 个仪表，主题 %3/…</source>
        <translation>connected to %1, %2 meters, topics under %3/…</translation>
    </message>
    <message>
        <source>等待仪表连接后发布到 %1</source>
        <translation>waiting for a meter to publish to %1</translation>
    </message>
    <message>
        <source>连接中断</source>
        <translation>the connection was lost</translation>
    </message>
    <message>
        <source>无法解析主机名</source>
        <translation>the host name cannot be resolved</translation>
    </message>
    <message>
        <source>服务器没有应答</source>
        <translation>no answer from the broker</translation>
    </message>
    <message>
        <source>服务器暂不可用</source>
        <translation>the broker is unavailable</translation>
    </message>
    <message>
        <source>另一个客户端用同一客户端标识接管了连接</source>
        <translation>another client with the same client id took over</translation>
    </message>
    <message>
        <source>服务器拒绝连接：用户名或密码有误，或未获授权</source>
        <translation>the broker refused the connection: bad user name or password, or not authorised</translation>
    </message>
    <message>
        <source>服务器拒绝连接：不接受客户端标识</source>
        <translation>the broker refused the connection: client id rejected</translation>
    </message>
    <message>
        <source>服务器拒绝连接：此客户端已被禁止</source>
        <translation>the broker refused the connection: this client is banned</translation>
    </message>
    <message>
        <source>服务器拒绝连接：不接受协议版本</source>
        <translation>the broker refused the connection: protocol version not accepted</translation>
    </message>
    <message>
        <source>连接被拒绝</source>
        <translation>connection refused</translation>
    </message>
    <message>
        <source>服务器的证书已过期</source>
        <translation>the broker's certificate has expired</translation>
    </message>
    <message>
        <source>服务器的证书尚未生效</source>
        <translation>the broker's certificate is not valid yet</translation>
    </message>
    <message>
        <source>服务器的证书不是受信任的 CA 签发的（见 CA 证书文件）</source>
        <translation>the broker's certificate is not signed by a trusted CA (see the CA file)</translation>
    </message>
    <message>
        <source>TLS 失败：证书验证未通过：%1</source>
        <translation>TLS failed: certificate verify failed: %1</translation>
    </message>
    <message>
        <source>TLS 失败：%1</source>
        <translation>TLS failed: %1</translation>
    </message>
    <message>
        <source>服务器的证书不是主机 %1 的</source>
        <translation>the broker's certificate is not for the host %1</translation>
    </message>
</context>
<context>
    <name>TrendWindow</name>
    <message>
        <source>全部</source>
        <translation>All</translation>
    </message>
    <message>
        <source>Δt %1 s  ΔI %2  平均 %3</source>
        <translation>Δt %1 s  ΔI %2  mean %3</translation>
    </message>
</context>
<context>
    <name>WindowDemand</name>
    <message>
        <source>15分钟需量：%1</source>
        <translation>15-min demand: %1</translation>
    </message>
    <message>
        <source>需量 %1</source>
        <translation>Demand %1</translation>
    </message>
</context>
<context>
    <name>AnalysisInputs</name>
    <message>
        <source>需量间隔只能是 1、5、15、30 或 60 分钟。</source>
        <translation>The demand interval is 1, 5, 15, 30 or 60 minutes.</translation>
    </message>
    <message>
        <source>电压应为大于 0 的伏特数。</source>
        <translation>The voltage must be a number of volts above 0.</translation>
    </message>
    <message>
        <source>额定电流应为大于 0 的安培数。</source>
        <translation>The rating must be a number of amperes above 0.</translation>
    </message>
    <message>
        <source>系数应为大于 0 的数（常用 1.25）。</source>
        <translation>The factor must be a number above 0 (1.25 is usual).</translation>
    </message>
    <message>
        <source>新增负荷应为安培数（20）或千伏安数（4.6 kVA）。</source>
        <translation>The new load must be in amperes (20) or in kVA (4.6 kVA).</translation>
    </message>
    <message>
        <source>以 kVA 给出的新增负荷需要电压。</source>
        <translation>A new load in kVA needs the voltage.</translation>
    </message>
    <message>
        <source>功率因数应为 0 到 1 之间的数，或一个范围（0.8-1）。</source>
        <translation>The power factor must be a number from 0 to 1, or a range (0.8-1).</translation>
    </message>
    <message>
        <source>开机阈值应为大于 0 的安培数。</source>
        <translation>The on threshold must be a number of amperes above 0.</translation>
    </message>
    <message>
        <source>三相应写三个仪表的名称，以逗号分开（L1,L2,L3）。</source>
        <translation>Phases: the names of three meters, separated by commas (L1,L2,L3).</translation>
    </message>
    <message>
        <source>三相中的“%1”不在这些读数中（仪表：%2）。</source>
        <translation>The phase meter “%1” is not among these readings (meters: %2).</translation>
    </message>
</context>
<context>
    <name>AnalysisView</name>
    <message>
        <source>导出报告</source>
        <translation>Export report</translation>
    </message>
    <message>
        <source>所分析的记录已关闭，请重新分析后再导出。</source>
        <translation>The recording analysed was closed: analyse again, then export.</translation>
    </message>
    <message>
        <source>实时读数（自启动起）</source>
        <translation>Live readings (since start)</translation>
    </message>
    <message>
        <source>无法写入“%1”：%2</source>
        <translation>Cannot write “%1”: %2</translation>
    </message>
    <message>
        <source>分析</source>
        <translation>Analysis</translation>
    </message>
    <message>
        <source>%1 分钟</source>
        <translation>%1 min</translation>
    </message>
    <message>
        <source>需量间隔</source>
        <translation>Demand interval</translation>
    </message>
    <message>
        <source>额定电流 (A)</source>
        <translation>Rating (A)</translation>
    </message>
    <message>
        <source>新增负荷</source>
        <translation>New load</translation>
    </message>
    <message>
        <source>系数</source>
        <translation>Factor</translation>
    </message>
    <message>
        <source>电压 (V)</source>
        <translation>Voltage (V)</translation>
    </message>
    <message>
        <source>功率因数</source>
        <translation>Power factor</translation>
    </message>
    <message>
        <source>开机阈值 (A)</source>
        <translation>On threshold (A)</translation>
    </message>
    <message>
        <source>三相</source>
        <translation>Phases</translation>
    </message>
    <message>
        <source>不做负荷校核</source>
        <translation>no load study</translation>
    </message>
    <message>
        <source>20 或 4.6 kVA</source>
        <translation>20 or 4.6 kVA</translation>
    </message>
    <message>
        <source>不估算电能</source>
        <translation>no energy estimate</translation>
    </message>
    <message>
        <source>1 或 0.8-1</source>
        <translation>1 or 0.8-1</translation>
    </message>
    <message>
        <source>由读数找出</source>
        <translation>found from the readings</translation>
    </message>
    <message>
        <source>L1,L2,L3</source>
        <translation>L1,L2,L3</translation>
    </message>
    <message>
        <source>开始分析</source>
        <translation>Analyse</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>图表仪表</source>
        <translation>Charts of</translation>
    </message>
    <message>
        <source>需量</source>
        <translation>Demand</translation>
    </message>
    <message>
        <source>负荷校核</source>
        <translation>Load study</translation>
    </message>
    <message>
        <source>电能</source>
        <translation>Energy</translation>
    </message>
    <message>
        <source>启停周期</source>
        <translation>Cycles</translation>
    </message>
    <message>
        <source>区间平均 (A)</source>
        <translation>Interval average (A)</translation>
    </message>
    <message>
        <source>分析已取消。</source>
        <translation>Analysis cancelled.</translation>
    </message>
    <message>
        <source>记录：%1</source>
        <translation>Recording: %1</translation>
    </message>
    <message>
        <source>实时</source>
        <translation>live</translation>
    </message>
    <message>
        <source>正在分析...</source>
        <translation>Analysing...</translation>
    </message>
    <message>
        <source>所分析的记录已关闭。</source>
        <translation>The recording analysed was closed.</translation>
    </message>
    <message>
        <source>zh</source>
        <comment>the report&apos;s language: zh, or en where the window speaks English</comment>
        <translation>en</translation>
    </message>
    <message>
        <source>填写额定电流后做负荷校核。</source>
        <translation>Give a rating for the load study.</translation>
    </message>
    <message>
        <source>填写电压后估算电能。</source>
        <translation>Give a voltage for the energy estimate.</translation>
    </message>
    <message>
        <source>在“三相”中填写 L1、L2、L3 三个仪表的名称后计算不平衡度和中性线电流。</source>
        <translation>Name the meters on L1, L2 and L3 under Phases for the imbalance and the neutral current.</translation>
    </message>
</context>
</TS>
